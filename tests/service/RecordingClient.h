#pragma once

#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherRoot.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A client of the device service for tests: a client-role root of its own (a unique name) with
// one object that records every message it receives. Needs the Qt event loop (QT tests).
class RecordingClient {
public:
    struct Received {
        std::string command;
        std::vector<std::string> arguments;
    };

    // objectName: the recording object's name (the reply-to of every command sent). rootName: the
    // root's name; empty for a name of its own.
    explicit RecordingClient(const std::string& objectName = "DeviceArrayDispatcherObject",
                             const std::string& rootName = std::string());
    ~RecordingClient();

    const std::string& rootName() const { return mRoot->getName(); }
    const std::string& objectName() const;

    // Registers the object for notifications and waits for "Command_RegisterNotificationObject_Result".
    bool registerForNotifications();
    // Sends command to receiver in the service root, reply-to the recording object.
    void send(const std::string& receiver, const std::string& command, const std::vector<std::string>& arguments = {});
    // Sends command and waits for the first message named replyName received after it.
    bool call(const std::string& receiver, const std::string& command, const std::vector<std::string>& arguments,
              const std::string& replyName, Received& reply);
    // Sends raw bytes as one datagram to the service's socket.
    void sendRaw(const std::string& bytes);

    // Runs the event loop until predicate holds or the time-out passes; answers the predicate.
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until count messages named command have arrived since the last clear().
    bool waitForCount(const std::string& command, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    const std::vector<Received>& received() const { return mReceived; }
    size_t count(const std::string& command) const;
    void clear() { mReceived.clear(); }

private:
    class Recorder;
    std::unique_ptr<DispatcherRoot> mRoot;
    std::unique_ptr<Recorder> mRecorder;
    std::vector<Received> mReceived;
};
