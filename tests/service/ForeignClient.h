#pragma once

#include "dispatcher/DispatcherMessage.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A client of the device service as another user's program would be: a socket bound in the port
// folder "user-<uid>" of another uid under a root name, talking to the service with plain
// datagrams. The service finds it only through the reply port of what it sends. No event loop.
class ForeignClient {
public:
    // Binds the socket of rootName in uid's folder (made 0700 when missing), with a send buffer as
    // large as the system lets any user have (8 MiB at most), for datagrams beyond the largest a
    // port takes. For a uid other than
    // this process's, the socket and a folder made here are given to uid as that user's own would
    // be (root only: isBound() is false otherwise). objectName is the reply-to of every command sent.
    ForeignClient(const std::string& rootName, uid_t uid, std::string objectName = "DeviceArrayDispatcherObject");
    ~ForeignClient();
    ForeignClient(const ForeignClient&) = delete;
    ForeignClient& operator=(const ForeignClient&) = delete;

    bool isBound() const { return mSocket >= 0; }
    const std::string& path() const { return mPath; }

    // Sends command to receiver in the service root, reply-to this client's object.
    void send(const std::string& receiver, const std::string& command, const std::vector<std::string>& arguments = {});
    // Sends without waiting to the service's registered socket; false when it was full (nothing
    // was sent).
    bool sendWithoutWaiting(const std::string& receiver, const std::string& command,
                            const std::vector<std::string>& arguments = {});
    // Sends to the socket at path (the service's registered socket, or a user's socket beside it),
    // waiting while it is full; false when it did not go. sendWithoutWaitingTo: without waiting,
    // false when it was full.
    bool sendTo(const std::string& path, const std::string& receiver, const std::string& command,
                const std::vector<std::string>& arguments = {});
    bool sendWithoutWaitingTo(const std::string& path, const std::string& receiver, const std::string& command,
                              const std::vector<std::string>& arguments = {});
    // The same as our programs send: without waiting, through the service's socket for this
    // client's user when it stands, else through the registered one; false when the socket was full
    // (nothing was sent).
    bool sendAsOurProgramsDo(const std::string& receiver, const std::string& command,
                             const std::vector<std::string>& arguments = {});
    // Sends "Command_RegisterNotificationObject" and waits for its answer.
    bool registerForNotifications();
    // Sends command and waits at most timeout for the first message named replyName after it; what
    // came before it is kept in received().
    std::optional<DispatcherMessage> call(const std::string& receiver, const std::string& command,
                                          const std::vector<std::string>& arguments, const std::string& replyName,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Takes every message waiting now, without waiting; answers how many came.
    size_t drain();
    // Takes the next message, waiting at most timeout; false when none came.
    bool receiveNext(std::chrono::milliseconds timeout) { return receiveOne(std::chrono::steady_clock::now() + timeout); }
    // Waits until count messages named command have arrived.
    bool waitForCount(const std::string& command, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    const std::vector<DispatcherMessage>& received() const { return mReceived; }
    size_t count(const std::string& command) const;

private:
    // Takes one datagram, waiting at most until deadline; false when none came.
    bool receiveOne(std::chrono::steady_clock::time_point deadline);

    std::string mRootName;
    std::string mObjectName;
    std::string mPath;
    uid_t mUid;
    int mSocket = -1;
    std::vector<DispatcherMessage> mReceived;
};
