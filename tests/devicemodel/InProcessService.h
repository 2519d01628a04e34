#pragma once

#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherRoot.h"
#include "tests/support/ServiceRoundTrip.h"
#include "tests/support/WaitFor.h"

#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

// A device service played inside the test process, over the real named ports: a service-role root
// whose objects record every command they receive. The test answers the recorded commands itself,
// in whatever order it chooses, and broadcasts notifications. The root answers the root-level
// commands (registration) as the service does.
class InProcessService {
public:
    struct Received {
        std::string object;   // the object the command was addressed to
        std::string command;
        QStringList arguments;
        std::unique_ptr<DispatcherMessage> message;  // for answering
        bool answered = false;
    };

    InProcessService();
    ~InProcessService();

    DispatcherRoot& root() { return *mRoot; }

    // Answers a command at once when it gives arguments; nullopt leaves it to the test.
    using Responder = std::function<std::optional<QStringList>(const Received&)>;

    // Starts recording the commands addressed to object (a device id, "Object_DeviceController"),
    // answering them with responder when one is given.
    void listen(const std::string& object, Responder responder = {});
    // Stops listening: object is no longer registered (its commands get "Error_NoSuchObject").
    void forget(const std::string& object);
    // Every command received so far, in order of arrival.
    const std::vector<std::unique_ptr<Received>>& received() const { return mReceived; }
    // The commands named command that object received.
    std::vector<Received*> receivedBy(const std::string& object, const std::string& command) const;
    int count(const std::string& object, const std::string& command) const;
    // The oldest unanswered command named command to object; null when none.
    Received* pending(const std::string& object, const std::string& command) const;

    // Answers request with "<command>_Result" and arguments.
    void answer(Received& request, const QStringList& arguments);
    // Waits until object has an unanswered command named command, then answers it. False when none
    // comes.
    bool answerWhenAsked(const std::string& object, const std::string& command, const QStringList& arguments);
    // Sends a notification to every registered client.
    void broadcast(const std::string& command, const QStringList& arguments = {});

private:
    class Recorder;
    std::unique_ptr<DispatcherRoot> mRoot;
    std::map<std::string, std::unique_ptr<Recorder>> mRecorders;
    std::vector<std::unique_ptr<Received>> mReceived;
};

// Runs the event loop until condition holds or a generous deadline passes; the condition's value.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = int(testing_support::kPatience.count()));
