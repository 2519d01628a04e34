#include "DispatcherMessage.h"

#include "WireText.h"

#include <utility>

DispatcherMessage::DispatcherMessage(const std::string& command, const std::vector<std::string>& arguments,
                                     const std::string& receiver, const std::string& receiverRootName,
                                     const std::string& replyTo, const std::string& replyToRootName)
    : mCommand(command)
    , mArguments(arguments)
    , mReceiver(receiver)
    , mReceiverRootName(receiverRootName)
    , mReplyTo(replyTo)
    , mReplyToRootName(replyToRootName)
{
}

DispatcherMessage::DispatcherMessage(std::string wireText, DispatcherReplyPort replyPort, bool answerable,
                                     std::optional<uid_t> senderUser)
    : mReplyPort(std::move(replyPort))
    , mAnswerable(answerable)
    , mSenderUser(senderUser)
{
    // Read directly rather than through an archive: the same fields and the same refusals, without
    // a stream, a locale and an archive per message. Stricter than the archive library where it
    // would accept or mishandle: later library versions, signs, and counts or lengths that would
    // allocate more than the text holds.
    WireTextFields fields;
    readWireText(wireText, fields);
    mCommand = std::move(fields.command);
    mArguments = std::move(fields.arguments);
    mReceiver = std::move(fields.receiver);
    mReceiverRootName = std::move(fields.receiverRootName);
    mReplyTo = std::move(fields.replyTo);
    mReplyToRootName = std::move(fields.replyToRootName);
}

const std::string& DispatcherMessage::serializedData()
{
    // Written directly, byte for byte what a text archive of library version 9 writes for serialize.
    if (mSerializedData.empty())
        mSerializedData = writeWireText(mCommand, mArguments, mReceiver, mReceiverRootName, mReplyTo, mReplyToRootName);
    return mSerializedData;
}

std::string DispatcherMessage::Print() const
{
    std::string text = "\nMessage{\n";
    text += "\tCommand=" + mCommand + "\n";
    text += "\tReceiver=" + mReceiverRootName + ":" + mReceiver + "\n";
    text += "\tReplyTo=" + mReplyToRootName + ":" + mReplyTo + "\n";
    text += "\tArguments (" + std::to_string(mArguments.size()) + ") :\n";
    for (const std::string& argument : mArguments)
        text += "\t\t" + argument + "\n";
    text += "\t)\n";
    text += "}\n";
    return text;
}

std::vector<std::string> MakeDispatcherArguments(const std::string& a1, const std::string& a2,
                                                 const std::string& a3, const std::string& a4,
                                                 const std::string& a5, const std::string& a6,
                                                 const std::string& a7, const std::string& a8)
{
    std::vector<std::string> arguments;
    for (const std::string* slot : { &a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8 }) {
        if (*slot != kNoDispatcherArg)
            arguments.push_back(*slot);
    }
    return arguments;
}
