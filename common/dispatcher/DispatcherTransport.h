#pragma once

#include <chrono>
#include <string>

// The address of a root's receive port as it comes with a received message (the sending socket's
// path). Empty when the sender has no port.
using DispatcherReplyPort = std::string;

// What became of one send.
enum class DispatcherSendResult {
    Sent,        // the port took the whole text
    NoSuchPort,  // nothing is registered under the receiver root name; nothing was sent
    TimedOut,    // the port did not take the text within the send time-out
    PeerGone,    // the port is no longer valid (its process went away); nothing was sent
    Unsendable,  // the text could not be sent as one message here (too large, no memory)
    Queued,      // the receiver's queue was full: the text waits in order and goes out later; should
                 // that fail in the end, the failure is reported to the root then
    Dropped,     // the receiver's queue was full and its user had too much waiting already: the text
                 // was dropped, and the transport has said so
};

struct DispatcherSendStatus {
    DispatcherSendResult result = DispatcherSendResult::Sent;
    std::string error;  // the system's error text for PeerGone and Unsendable
};

// A root's endpoint: its named receive port and the means to send to other roots. The root owns
// it; received texts are handed to the root's receivedData on the root's event loop.
class DispatcherTransport {
public:
    virtual ~DispatcherTransport() = default;

    // True when the receive port is registered under the root's name.
    virtual bool hasPort() const = 0;

    // Sends wireText as one message, whole or not at all: to replyPort when it is not empty, else
    // to the port registered under receiverRootName. Blocks at most the send time-out, or, for a
    // transport that keeps texts (Queued), only briefly.
    virtual DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                                      const DispatcherReplyPort& replyPort) = 0;
    // As send, for a text that only makes its receiver re-read some state as it is when the text
    // arrives: a transport that keeps texts keeps no second copy of one still waiting for the same
    // receiver (Queued), since that one arrives later and serves for both.
    virtual DispatcherSendStatus sendRefresh(const std::string& receiverRootName, const std::string& wireText,
                                             const DispatcherReplyPort& replyPort)
    {
        return send(receiverRootName, wireText, replyPort);
    }

    // Sends the texts it keeps, waiting for their receivers at most limit; what still cannot go is
    // given up and reported. Nothing to do for a transport that keeps none.
    virtual void flush(std::chrono::milliseconds /*limit*/) {}
};
