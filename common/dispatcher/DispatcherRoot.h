#pragma once

#include "DispatcherTransport.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DispatcherMessage;
class DispatcherObject;

// A process's messaging endpoint: the registry of its named objects, sending to other roots and
// dispatching what arrives on its port.
//
// Two roles, chosen by the name. The client role (every program that talks to the device service;
// one root per process, named after the executable's path) sends commands and keeps one
// notifications delegate registered with the service. The service role (the root named
// kServiceRootName) handles the root-level commands (empty receiver), keeps the notification
// clients and broadcasts to them.
//
// A root is used only on the thread whose event loop receives its port; nothing is locked. Every
// send failure is traced, never reported to the caller.
class DispatcherRoot {
public:
    static constexpr const char* kServiceRootName = "com.zerva.drivestead.service.dispatcherroot";
    // Most notification clients one user may have registered at a time (service role).
    static constexpr std::size_t kMaximumClientsPerUser = 64;

    // Makes the endpoint of a root; null gives a root that can neither send nor receive.
    using TransportFactory = std::function<std::unique_ptr<DispatcherTransport>(DispatcherRoot&)>;

    // One registered notification client (service role). A client is known by its reply port (its
    // socket) and its object: a port may register several objects; a client that came without a
    // reply port is known by its root name instead of the port.
    struct DispatcherDelegate {
        std::string mObjectName;
        std::string mRootName;
        DispatcherReplyPort mPlatformData;  // the client's reply port
        std::optional<uid_t> mUser;         // the user who registered it, when known
    };

    // --- Roots on the platform's named ports (defined in the `dispatcher` library) ---

    // The process's client root, created on the first call (on the thread that runs the event
    // loop, which needs a QCoreApplication) under initClientDynamicName().
    static DispatcherRoot* getInstance();
    // The same as getInstance.
    static DispatcherRoot* initClientDispatcher();
    // A new service-role root on its named port, owned by the caller; not the process's client root.
    static std::unique_ptr<DispatcherRoot> initServiceDispatcher();
    // Destroys the client root, if any; a later getInstance creates a new one. Every object
    // registered in it must be gone first.
    static void destroy();
    // The endpoint factory of the platform's named ports (Unix datagram sockets watched by the Qt
    // event loop); use it to make a root under a name of one's own.
    static TransportFactory portTransport();

    // The client root name: the path of this process's executable, as UTF-8.
    static std::string initClientDynamicName();

    // A root named name whose endpoint makeTransport creates: empty registry, no delegate, no
    // clients.
    DispatcherRoot(std::string name, const TransportFactory& makeTransport);
    // Deregisters the notifications delegate (client role), then drops the clients and the endpoint.
    // Registered objects are not destroyed.
    ~DispatcherRoot();
    DispatcherRoot(const DispatcherRoot&) = delete;
    DispatcherRoot& operator=(const DispatcherRoot&) = delete;

    const std::string& getName() const { return mName; }
    // True for the service role.
    bool isMasterRoot() const;
    // True when the receive port is registered under the root's name.
    bool hasPort() const;

    // Registers object under its name or the first free "<name>_<n>", n = 2, 3 ...; returns the name
    // used. An object already registered under its own name keeps it.
    std::string addObject(DispatcherObject* object);
    // Unregisters object (after clearing it as notifications delegate); true when an entry went.
    bool removeObject(DispatcherObject* object);
    // The object registered under name, or null.
    DispatcherObject* findObject(const std::string& name) const;

    // Sends command to the object receiver of the service root; an answer, if any, comes later to
    // the object replyTo of this root.
    void sendMessageToService(const std::string& receiver, const std::string& replyTo,
                              const std::string& command, const std::vector<std::string>& arguments);
    // Answers received: sends command to its reply-to object and root, with empty reply-to fields,
    // through the reply port the message came with (as sendMessage when it came with none).
    // Nothing goes to a message that is not answerable, nor an answer larger than
    // DispatcherPort::kLargestMessage (each traced).
    void replyToMessage(const DispatcherMessage& received, const std::string& command,
                        const std::vector<std::string>& arguments);
    // Sends message through the reply port of the first client with its receiver root name, else
    // to the port registered under that name. A failed send to a vanished port removes that client.
    void sendMessage(DispatcherMessage& message);
    // Waits at most limit until every text sent so far has left this process (a busy receiver may
    // have made the transport keep some); what cannot go by then is given up and traced.
    void flushSends(std::chrono::milliseconds limit);

    // The outcome of a send to rootName through replyPort (empty: by name): a failure is traced, and
    // a port that has gone removes the client at that port (deregisterClient); a text that could not
    // go within the send time-out is only lost, its client stays. Transports that keep texts report
    // late failures here.
    void handleSendResult(const std::string& rootName, const DispatcherReplyPort& replyPort,
                          const DispatcherSendStatus& status);

    // A received wire text and its reply port: read and dispatched, the message keeping the port;
    // a text that cannot be read is dropped with a trace line. A message that is not answerable
    // (its sender's port was refused) gets no answer and can neither register nor deregister a
    // client; each is traced. senderUser: the sending process's user, when the transport knows it.
    void receivedData(std::string wireText, const DispatcherReplyPort& replyPort, bool answerable = true,
                      std::optional<uid_t> senderUser = std::nullopt);
    // Routes message: root-level command (service role, empty receiver), the named object, or the
    // answer "Error_NoSuchObject" [command, receiver], both whole (see replyToMessage for its size).
    void dispatchMessage(DispatcherMessage& message);

    // Client role: deregisters the current delegate from the service, registers object (when not
    // null) and keeps it. Service role: does nothing.
    void setNotificationsDelegate(DispatcherObject* object);
    DispatcherObject* notificationsDelegate() const { return mNotificationsDelegate; }

    // Service role: the notification clients, in order of first registration. Every registration
    // appends an entry, except one of the same object from the same port, which replaces that entry
    // in place (a restarted client binds the same socket again); other objects of one port, and
    // clients of the same root name at other ports (other users), each keep theirs. A new entry
    // beyond kMaximumClientsPerUser of user (users not known count as one) is refused with a trace
    // line. True when the client is registered.
    bool registerClient(const std::string& rootName, const std::string& objectName,
                        const DispatcherReplyPort& replyPort, std::optional<uid_t> user = std::nullopt);
    // Removes the first client of rootName at replyPort (when replyPort is empty: the first client of
    // rootName that has no reply port); false when there is none.
    bool deregisterClient(const std::string& rootName, const DispatcherReplyPort& replyPort);
    // The reply port of the first client with rootName, or null.
    const DispatcherReplyPort* findRootPlatformData(const std::string& rootName) const;
    const std::vector<DispatcherDelegate>& clients() const { return mClients; }
    // Sends command with arguments to every client, each at its own object and root, through its
    // own reply port. A notification without arguments only tells its clients to re-read something,
    // so one still waiting for a client is not sent to it a second time (sendRefresh).
    void broadcastNotification(const std::string& command, const std::vector<std::string>& arguments);

private:
    void performRootCommand(DispatcherMessage& message);
    // Hands message to the transport: through replyPort, or by its receiver root name when empty;
    // with refresh, as a text that only makes its receiver re-read something.
    void sendMessageThrough(DispatcherMessage& message, const DispatcherReplyPort& replyPort, bool refresh = false);
    // Routes message (dispatchMessage without the bookkeeping).
    void dispatch(DispatcherMessage& message);
    // The first client of objectName at replyPort (without one: of rootName).
    std::vector<DispatcherDelegate>::iterator findClient(const std::string& rootName, const DispatcherReplyPort& replyPort,
                                                         const std::string& objectName);
    // Traces a failed send to rootName through replyPort, charged to whose doing it is.
    void traceSendProblem(const std::string& rootName, const DispatcherReplyPort& replyPort,
                          const std::string& problem) const;

    std::map<std::string, DispatcherObject*> mObjects;
    DispatcherObject* mNotificationsDelegate = nullptr;
    std::vector<DispatcherDelegate> mClients;
    std::string mName;
    std::unique_ptr<DispatcherTransport> mPlatformData;
    // The message the service role is carrying out, while it does.
    const DispatcherMessage* mDispatching = nullptr;

    static DispatcherRoot* mDispatcherRoot;
};
