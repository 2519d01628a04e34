#pragma once

#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/DispatcherTransport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// A transport that keeps what is sent and answers each send with the result set for its target.
class FakeTransport : public DispatcherTransport {
public:
    struct Sent {
        std::string receiverRootName;
        std::string wireText;
        DispatcherReplyPort replyPort;
        bool refresh = false;  // sent with sendRefresh
        DispatcherMessage message() const { return DispatcherMessage(wireText); }
    };

    // What the transport saw; outlives the transport, which its root owns.
    struct Record {
        std::vector<Sent> sent;
        std::map<std::string, DispatcherSendStatus> results;  // by reply port, else by root name
    };

    explicit FakeTransport(std::shared_ptr<Record> record) : mRecord(std::move(record)) {}

    bool hasPort() const override { return true; }
    DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                              const DispatcherReplyPort& replyPort) override
    {
        const std::string target = replyPort.empty() ? receiverRootName : replyPort;
        const auto result = mRecord->results.find(target);
        if (result != mRecord->results.end() && result->second.result != DispatcherSendResult::Sent)
            return result->second;
        mRecord->sent.push_back({ receiverRootName, wireText, replyPort });
        return {};
    }
    DispatcherSendStatus sendRefresh(const std::string& receiverRootName, const std::string& wireText,
                                     const DispatcherReplyPort& replyPort) override
    {
        const DispatcherSendStatus status = send(receiverRootName, wireText, replyPort);
        if (status.result == DispatcherSendResult::Sent)
            mRecord->sent.back().refresh = true;
        return status;
    }

    // The endpoint factory of a root whose sends go into record.
    static DispatcherRoot::TransportFactory factory(std::shared_ptr<Record> record)
    {
        return [record](DispatcherRoot&) { return std::make_unique<FakeTransport>(record); };
    }

private:
    std::shared_ptr<Record> mRecord;
};
