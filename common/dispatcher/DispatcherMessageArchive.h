#pragma once

// DispatcherMessage through the Boost Serialization text archives: the reference that the wire text
// (WireText.h, which every program uses) is checked against. Only the cross-check test and the
// wire-text fuzzer include this header; they link Boost::serialization themselves.
#include "DispatcherMessage.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

// Messages are always written by value, one per archive; they are never tracked.
BOOST_CLASS_TRACKING(DispatcherMessage, boost::serialization::track_never)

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
