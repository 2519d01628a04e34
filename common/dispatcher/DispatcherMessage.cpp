#include "DispatcherMessage.h"

#include "WireTextCheck.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

#include <locale>
#include <sstream>

// Messages are always written by value, one per archive; they are never tracked.
BOOST_CLASS_TRACKING(DispatcherMessage, boost::serialization::track_never)

namespace {

// The archive header of library version 9, which peers expect; Boost would write its own version.
constexpr const char kWireHeader[] = "22 serialization::archive 9 ";

}  // namespace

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

DispatcherMessage::DispatcherMessage(std::string wireText)
{
    // Refuses what Boost would accept or mishandle: later library versions, and counts or lengths
    // that would allocate more than the text holds.
    checkWireText(wireText);
    std::istringstream stream(std::move(wireText));
    stream.imbue(std::locale::classic());
    boost::archive::text_iarchive archive(stream, boost::archive::no_codecvt);
    archive >> *this;
}

const std::string& DispatcherMessage::serializedData()
{
    if (!mSerializedData.empty())
        return mSerializedData;
    std::ostringstream stream;
    stream.imbue(std::locale::classic());  // numbers are never grouped, whatever the program's locale
    stream << kWireHeader;
    {
        boost::archive::text_oarchive archive(stream, boost::archive::no_header | boost::archive::no_codecvt);
        const DispatcherMessage& self = *this;
        archive << self;
    }  // closing the archive ends the text with its line feed
    mSerializedData = std::move(stream).str();
    return mSerializedData;
}

template <class Archive>
void DispatcherMessage::serialize(Archive& archive, unsigned int)
{
    archive & mCommand;
    archive & mArguments;
    archive & mReceiver;
    archive & mReceiverRootName;
    archive & mReplyTo;
    archive & mReplyToRootName;
}

template void DispatcherMessage::serialize(boost::archive::text_iarchive&, unsigned int);
template void DispatcherMessage::serialize(boost::archive::text_oarchive&, unsigned int);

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
