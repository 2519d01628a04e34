#pragma once

#include "DispatcherTransport.h"

#include <sys/types.h>

#include <optional>
#include <string>

// What a DispatcherOutbox needs of the port it sends through: DispatcherPort, or a stand-in.
class DispatcherOutboxPort {
public:
    virtual ~DispatcherOutboxPort() = default;

    // Sends wireText as one message without waiting: TimedOut when the receiver's queue is full
    // now; other results as DispatcherTransport::send.
    virtual DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                                      const DispatcherReplyPort& replyPort) = 0;
    // The user who receives through replyPort; none for sends by name (empty replyPort) and for a
    // port that belongs to no user.
    virtual std::optional<uid_t> userOf(const DispatcherReplyPort& replyPort) const = 0;
    // False when what goes to user's receivers (none: by name) has little room left on this side,
    // so that a send now would likely find it full.
    virtual bool hasRoomFor(const std::optional<uid_t>& user) const = 0;
    // The root name that this port sends to by name and whose process sent from sender; none when
    // sender is not such a root's port (as far as this port knows).
    virtual std::optional<std::string> rootNameAt(const DispatcherReplyPort& sender) const = 0;
};
