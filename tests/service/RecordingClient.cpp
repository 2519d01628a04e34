/*
 * Runs a client on a real DispatcherRoot with the port transport and logs what its object
 * receives. Recorder turns each delivered message into an entry of mReceived. The other methods
 * send through the root, then wait until a condition over that log holds. Entries are only ever
 * appended, so an index into the log stays valid while waiting.
 */
#include "RecordingClient.h"

#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherPort.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace {
// Numbers the default root names, which must differ between clients of one process. The first in
// process 4321 gets "/test/client-4321-1"; a client given its own root name uses up no number.
std::atomic<int> gClients { 0 };
}

class RecordingClient::Recorder : public DispatcherObject {
public:
    Recorder(DispatcherRoot& root, const std::string& name, std::vector<Received>& log)
        : DispatcherObject(root, name), mLog(log)
    {
    }
    void performMessage(DispatcherMessage& message) override
    {
        mLog.push_back({ message.getCommand(), message.getArguments() });
    }

private:
    // Refers to the client's own log, which must outlive the recorder.
    std::vector<Received>& mLog;
};

RecordingClient::RecordingClient(const std::string& objectName, const std::string& rootName)
    : mRoot(std::make_unique<DispatcherRoot>(
        rootName.empty() ? "/test/client-" + std::to_string(getpid()) + "-" + std::to_string(++gClients) : rootName,
        DispatcherRoot::portTransport()))
    , mRecorder(std::make_unique<Recorder>(*mRoot, objectName, mReceived))
{
}

RecordingClient::~RecordingClient()
{
    // The recorder was built on *mRoot, so it has to go before the root does.
    mRecorder.reset();
    mRoot.reset();
}

const std::string& RecordingClient::objectName() const
{
    return mRecorder->getObjectName();
}

bool RecordingClient::registerForNotifications()
{
    mRoot->sendMessageToService("", objectName(), "Command_RegisterNotificationObject", { objectName(), rootName() });
    return waitForCount("Command_RegisterNotificationObject_Result", 1);
}

void RecordingClient::send(const std::string& receiver, const std::string& command, const std::vector<std::string>& arguments)
{
    mRoot->sendMessageToService(receiver, objectName(), command, arguments);
}

bool RecordingClient::call(const std::string& receiver, const std::string& command, const std::vector<std::string>& arguments,
                           const std::string& replyName, Received& reply)
{
    // Taken before sending so that older replies of the same name are skipped: with five entries
    // logged, the search starts at index 5.
    const size_t start = mReceived.size();
    send(receiver, command, arguments);
    size_t found = 0;
    const bool arrived = waitUntil([&] {
        for (size_t i = start; i < mReceived.size(); ++i) {
            if (mReceived[i].command == replyName) {
                found = i;
                return true;
            }
        }
        return false;
    });
    // On a timeout the caller's reply keeps its previous content.
    if (arrived)
        reply = mReceived[found];
    return arrived;
}

void RecordingClient::sendRaw(const std::string& bytes)
{
    // Bypasses DispatcherMessage and the root, so the bytes go out exactly as given, well formed
    // or not.
    testing_support::sendDatagram(DispatcherPort::socketPath(DispatcherRoot::kServiceRootName), bytes);
}

bool RecordingClient::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    return testing_support::waitFor(predicate, timeout);
}

bool RecordingClient::waitForCount(const std::string& command, size_t wanted, std::chrono::milliseconds timeout)
{
    // wanted is a total over the whole log. To wait for one more message, pass count(command) + 1.
    return waitUntil([&] { return count(command) >= wanted; }, timeout);
}

size_t RecordingClient::count(const std::string& command) const
{
    size_t n = 0;
    for (const Received& each : mReceived)
        n += each.command == command ? 1 : 0;
    return n;
}
