#pragma once

#include "DispatcherTransport.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace boost::serialization {
class access;
}

// One message between two dispatcher roots: a command, its arguments, the address of the object
// that receives it and the address an answer goes to. An address is an object name plus a root
// name; an empty receiver object name addresses the receiving root itself.
//
// The message crosses between processes as its wire text: a Boost Serialization text archive of
// library version 9 holding the six fields in a fixed order. All fields are byte strings (UTF-8 by
// convention) and may hold any byte, blanks and line feeds included. A received message also
// keeps the reply port it arrived with (not part of the wire text). A message never changes after
// it is made, apart from the one-time building of its wire text.
class DispatcherMessage {
public:
    // A message from its fields; its wire text is built on the first serializedData call.
    DispatcherMessage(const std::string& command, const std::vector<std::string>& arguments,
                      const std::string& receiver, const std::string& receiverRootName,
                      const std::string& replyTo, const std::string& replyToRootName);

    // A message read from a wire text. Throws boost::archive::archive_exception (a
    // std::exception) when the text is refused: a wrong signature, a library version above 9, a
    // missing or malformed number, a text that ends before a field's length, or a count or length
    // larger than the text itself. A last field cut short is read with its missing bytes as zero
    // bytes. serializedData() of such a message builds the text anew. replyPort: the port the text
    // came from (the sender's address), empty when unknown. answerable: false when nothing may go
    // back to its sender (its reply port was refused). senderUser: the sending process's user, when
    // the transport knows it.
    explicit DispatcherMessage(std::string wireText, DispatcherReplyPort replyPort = {}, bool answerable = true,
                               std::optional<uid_t> senderUser = std::nullopt);

    // The wire text; built on the first call and kept.
    const std::string& serializedData();

    const std::string& getCommand() const { return mCommand; }
    const std::vector<std::string>& getArguments() const { return mArguments; }
    const std::string& getReceiver() const { return mReceiver; }
    const std::string& getReceiverRootName() const { return mReceiverRootName; }
    const std::string& getReplyTo() const { return mReplyTo; }
    const std::string& getReplyToRootName() const { return mReplyToRootName; }
    // The port a received message came from: where its answers go. Empty for a message made here.
    const DispatcherReplyPort& getReplyPort() const { return mReplyPort; }
    // False when answers to this received message must be dropped and it may register nothing.
    bool isAnswerable() const { return mAnswerable; }
    // The user of the process that sent this received message; none when unknown.
    const std::optional<uid_t>& getSenderUser() const { return mSenderUser; }

    // A multi-line description for diagnostics; writes nothing.
    std::string Print() const;

private:
    friend class boost::serialization::access;
    // Lists the fields for the archive, in wire order; serves writing and reading.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

    std::string mSerializedData;
    std::string mCommand;
    std::vector<std::string> mArguments;
    std::string mReceiver;
    std::string mReceiverRootName;
    std::string mReplyTo;
    std::string mReplyToRootName;
    DispatcherReplyPort mReplyPort;
    bool mAnswerable = true;
    std::optional<uid_t> mSenderUser;
};

// The placeholder of an unused argument slot in MakeDispatcherArguments.
inline constexpr const char* kNoDispatcherArg = "NoDispatcherArg";

// The argument list of a command from eight slots: every slot that is not "NoDispatcherArg", in
// slot order. Empty strings count as arguments.
std::vector<std::string> MakeDispatcherArguments(const std::string& a1, const std::string& a2,
                                                 const std::string& a3, const std::string& a4,
                                                 const std::string& a5, const std::string& a6,
                                                 const std::string& a7, const std::string& a8);
