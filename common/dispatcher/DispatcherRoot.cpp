/*
 * Routes messages between the named objects of this process and other roots and, at the service,
 * keeps the list of clients to notify. Incoming text is parsed in receivedData, then
 * dispatchMessage notes whose doing the work is, and dispatch picks a root command or an object to
 * run. Messages built here leave through sendMessageThrough, whose status goes to
 * handleSendResult; that traces problems and takes a vanished peer off the list. The registration
 * commands fill the list, and broadcasts and sends by root name read it.
 */
#include "DispatcherRoot.h"

#include "DispatcherMessage.h"
#include "DispatcherObject.h"
#include "DispatcherPort.h"
#include "DispatcherPreferences.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/ExecutablePath.h"
#include "platform/PortNamespaces.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

DispatcherRoot* DispatcherRoot::mDispatcherRoot = nullptr;

DispatcherRoot::DispatcherRoot(std::string name, const TransportFactory& makeTransport)
    : mName(std::move(name))
{
    // The factory gets this root before its constructor has finished; mName is already set by
    // then. Without a factory there is no transport, and each send ends in a trace line.
    if (makeTransport)
        mPlatformData = makeTransport(*this);
}

DispatcherRoot::~DispatcherRoot()
{
    // The order matters: on a client root this sends a deregistration to the service, which needs
    // the transport that is released last.
    setNotificationsDelegate(nullptr);
    mClients.clear();
    mPlatformData.reset();
}

std::string DispatcherRoot::initClientDynamicName()
{
    if (const auto executable = platform::executablePath())
        return *executable;
    // Without /proc: the command name this process was started with.
    std::string name;
    if (FILE* file = fopen("/proc/self/comm", "r")) {
        char buffer[256] = {};
        if (fgets(buffer, sizeof buffer, file))
            name = buffer;
        fclose(file);
    }
    // The kernel ends this text with a newline, which would otherwise stay in the name. When the
    // file cannot be opened or read, the result is empty.
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

bool DispatcherRoot::isMasterRoot() const
{
    return mName == kServiceRootName;
}

bool DispatcherRoot::hasPort() const
{
    return mPlatformData && mPlatformData->hasPort();
}

std::string DispatcherRoot::addObject(DispatcherObject* object)
{
    const std::string& asked = object->getObjectName();
    const auto existing = mObjects.find(asked);
    if (existing != mObjects.end() && existing->second == object)
        return asked;
    // The caller must go by the returned name, which may differ from the one asked for.
    // removeObject looks the object up by its own getObjectName(), so the object has to report the
    // returned name by then.
    if (existing == mObjects.end()) {
        mObjects.emplace(asked, object);
        return asked;
    }
    // With "A" and "A_2" taken, another object asking for "A" fails to go in at number 2 and gets
    // "A_3".
    for (unsigned long number = 2;; ++number) {
        std::string candidate = asked + "_" + std::to_string(number);
        if (mObjects.emplace(candidate, object).second)
            return candidate;
    }
}

bool DispatcherRoot::removeObject(DispatcherObject* object)
{
    // This comes first because the deregistration reads the delegate's name, so the object must
    // still be alive and named here.
    if (object == mNotificationsDelegate)
        setNotificationsDelegate(nullptr);
    const auto entry = mObjects.find(object->getObjectName());
    // Another object may stand under this name; comparing the pointers keeps it from being removed
    // instead.
    if (entry == mObjects.end() || entry->second != object)
        return false;
    mObjects.erase(entry);
    return true;
}

DispatcherObject* DispatcherRoot::findObject(const std::string& name) const
{
    const auto entry = mObjects.find(name);
    return entry == mObjects.end() ? nullptr : entry->second;
}

void DispatcherRoot::sendMessageToService(const std::string& receiver, const std::string& replyTo,
                                          const std::string& command, const std::vector<std::string>& arguments)
{
    // replyTo names the object in this process that takes the answer, and mName the root it comes
    // back to. An empty receiver means the service's root itself.
    DispatcherMessage message(command, arguments, receiver, kServiceRootName, replyTo, mName);
    sendMessage(message);
}

void DispatcherRoot::replyToMessage(const DispatcherMessage& received, const std::string& command,
                                    const std::vector<std::string>& arguments)
{
    // A refused reply port arrives here empty. Without this test the answer would go out by root
    // name below, to whichever port holds that name.
    if (!received.isAnswerable()) {
        ZVTraceFromPeer(received.getSenderUser(), "Dropped the answer %s to %s (its sender's reply port was refused)",
                        platform::logQuote(command).c_str(), platform::logQuote(received.getReplyToRootName()).c_str());
        return;
    }
    // The sender's reply address becomes the destination, and the answer's own reply fields stay
    // empty.
    DispatcherMessage message(command, arguments, received.getReplyTo(), received.getReplyToRootName(), "", "");
    // Answers echo what the sender sent (whole), so one may come out larger than any port takes.
    if (message.serializedData().size() > DispatcherPort::kLargestMessage) {
        ZVTraceFromPeer(received.getSenderUser(), "Dropped the answer %s to %s (%zu bytes, more than the largest message)",
                        platform::logQuote(command).c_str(), platform::logQuote(received.getReplyToRootName()).c_str(),
                        message.serializedData().size());
        return;
    }
    // The sender's own socket: a name lookup here would find only this user's and the service's
    // ports, never a client of another user.
    if (received.getReplyPort().empty())
        sendMessage(message);
    else
        sendMessageThrough(message, received.getReplyPort());
}

void DispatcherRoot::sendMessage(DispatcherMessage& message)
{
    const DispatcherReplyPort* clientPort = findRootPlatformData(message.getReceiverRootName());
    // The conditional makes a copy of the client's port that lasts for the whole call, so a send
    // that finds the peer gone can erase the client's entry while the port is still in use. An
    // empty port leaves the transport to find the socket by name.
    sendMessageThrough(message, clientPort ? *clientPort : DispatcherReplyPort());
}

void DispatcherRoot::sendMessageThrough(DispatcherMessage& message, const DispatcherReplyPort& replyPort, bool refresh)
{
    const std::string& rootName = message.getReceiverRootName();
    if (!mPlatformData) {
        traceSendProblem(rootName, replyPort, "no transport");
        return;
    }
    const std::string& wireText = message.serializedData();
    handleSendResult(rootName, replyPort,
                     refresh ? mPlatformData->sendRefresh(rootName, wireText, replyPort)
                             : mPlatformData->send(rootName, wireText, replyPort));
}

void DispatcherRoot::flushSends(std::chrono::milliseconds limit)
{
    if (mPlatformData)
        mPlatformData->flush(limit);
}

void DispatcherRoot::handleSendResult(const std::string& rootName, const DispatcherReplyPort& replyPort,
                                      const DispatcherSendStatus& status)
{
    if (status.result == DispatcherSendResult::Sent || status.result == DispatcherSendResult::Queued)
        return;
    // Only PeerGone changes the client list; each other failure costs this one text and leaves the
    // client registered. With no default case, a compiler can warn when a new result is not
    // handled.
    switch (status.result) {
    case DispatcherSendResult::Sent:
    case DispatcherSendResult::Queued:
    case DispatcherSendResult::Dropped:  // traced by the transport
        break;
    case DispatcherSendResult::NoSuchPort:
        traceSendProblem(rootName, replyPort, "Invalid port name");
        break;
    case DispatcherSendResult::TimedOut:
        // Only this text is lost: a client busy for a while (a prompt, a slow machine) hears the next.
        // What never-reading clients may hold is bounded by the transport.
        traceSendProblem(rootName, replyPort, "timeout?");
        break;
    case DispatcherSendResult::Unsendable:
        traceSendProblem(rootName, replyPort, status.error);
        break;
    case DispatcherSendResult::PeerGone:
        traceSendProblem(rootName, replyPort, status.error);
        // Each failed send removes at most one registration. A client with two objects gets two
        // sends in a broadcast, and when both fail both entries go. For a peer that never
        // registered, nothing is found and nothing changes.
        deregisterClient(rootName, replyPort);
        break;
    }
}

void DispatcherRoot::traceSendProblem(const std::string& rootName, const DispatcherReplyPort& replyPort,
                                      const std::string& problem) const
{
    static constexpr const char* kFormat = "Can't send message to %s. (%s)";
    const std::string receiver = platform::logQuote(rootName);
    // A client's sends are its own doing (or, while it dispatches a message, that message's:
    // ZVTraceCause). The service's go to other processes: a socket that cannot take a text is the
    // doing of the user whose namespace holds it, whatever message the service carries out (a
    // rename's broadcast to the vanished clients of another user is that user's line, not the
    // renaming user's); a send by name, while a message is carried out, is that message's sender's.
    if (!isMasterRoot())
        ZVTrace(kFormat, receiver.c_str(), problem.c_str());
    else if (!replyPort.empty())
        ZVTraceFromPeer(platform::namespaceOwnerOfSocket(replyPort), kFormat, receiver.c_str(), problem.c_str());
    else
        ZVTraceFromPeer(mDispatching ? mDispatching->getSenderUser() : std::nullopt, kFormat, receiver.c_str(),
                        problem.c_str());
}

void DispatcherRoot::receivedData(std::string wireText, const DispatcherReplyPort& replyPort, bool answerable,
                                  std::optional<uid_t> senderUser)
{
    // The optional lets the message be built inside the try and used after it, so that this
    // handler catches reading errors but not what an object throws while it performs the message.
    std::optional<DispatcherMessage> message;
    try {
        message.emplace(std::move(wireText), replyPort, answerable, senderUser);
    } catch (const std::exception& error) {
        ZVTraceFromPeer(senderUser, "Dropped a message that cannot be read (%s)",
                        platform::logQuote(error.what()).c_str());
        return;
    }
    dispatchMessage(*message);
}

void DispatcherRoot::dispatchMessage(DispatcherMessage& message)
{
    if (isMasterRoot()) {
        // The service's root outlives its handlers, so the message can be cleared again after them.
        const DispatcherMessage* const outer = std::exchange(mDispatching, &message);
        dispatch(message);
        // The outer message is put back, not just cleared: when a handler dispatches another
        // message, its own later sends by name are again charged to the right sender.
        mDispatching = outer;
    } else {
        // What the program writes while it handles the message is the doing of the message's sender.
        const ZVTraceCause cause(message.getSenderUser());
        dispatch(message);
    }
}

void DispatcherRoot::dispatch(DispatcherMessage& message)
{
    // An empty receiver addresses the service's root. On any other root it goes on to the lookup
    // like a name, and gets Error_NoSuchObject unless an object stands under the empty name.
    if (message.getReceiver().empty() && isMasterRoot()) {
        performRootCommand(message);
        return;
    }
    if (DispatcherObject* object = findObject(message.getReceiver())) {
        object->performMessage(message);
        return;
    }
    // An Error_NoSuchObject that finds no receiver is not answered; two roots could otherwise send
    // the error back and forth without end.
    if (message.getCommand() != "Error_NoSuchObject")
        replyToMessage(message, "Error_NoSuchObject", { message.getCommand(), message.getReceiver() });
}

void DispatcherRoot::performRootCommand(DispatcherMessage& message)
{
    const std::string& command = message.getCommand();
    const std::vector<std::string>& arguments = message.getArguments();
    const bool namesClient = command == "Command_RegisterNotificationObject" || command == "Command_DeregisterNotificationObject";
    // Registering stores the sender's port for later broadcasts and deregistering finds the entry
    // by it, so both need an accepted one. The preference commands below do not use it.
    if (namesClient && !message.isAnswerable()) {
        ZVTraceFromPeer(message.getSenderUser(), "Refused %s from %s (its sender's reply port was refused)",
                        platform::logQuote(command).c_str(), platform::logQuote(message.getReplyToRootName()).c_str());
        return;
    }
    if (command == "Command_RegisterNotificationObject") {
        if (arguments.size() != 2)
            return;
        // The object name comes first in the message, but registerClient takes the root name
        // first. A refused registration gets no result message.
        if (registerClient(arguments[1], arguments[0], message.getReplyPort(), message.getSenderUser()))
            replyToMessage(message, "Command_RegisterNotificationObject_Result", { "1" });
    } else if (command == "Command_DeregisterNotificationObject") {
        // The object name in arguments[0] plays no part. Matching the sender's own port keeps the
        // entry of another program with the same root name in place.
        if (arguments.size() >= 2)
            deregisterClient(arguments[1], message.getReplyPort());
    } else if (command == "Command_SetLocale") {
        if (arguments.size() >= 1)
            SetLocaleToPlist(arguments[0], message.getSenderUser());
    } else if (command == "Command_AddTranslation") {
        if (arguments.size() >= 2)
            AddTranslationToPlist(arguments[0], arguments[1], message.getSenderUser());
    } else if (command == "Command_EnableLogs") {
        if (arguments.size() >= 1)
            AddEnableLogsToPlist(arguments[0]);
    }
}

void DispatcherRoot::setNotificationsDelegate(DispatcherObject* object)
{
    // The service's root keeps the client list itself and does not register with it.
    if (isMasterRoot())
        return;
    // The old delegate goes before the new one is registered. The service deregisters by root name
    // and port, so in the other order setting the same object again would leave it unregistered.
    // The old delegate must still be alive, since its name is read here.
    if (mNotificationsDelegate)
        sendMessageToService("", "", "Command_DeregisterNotificationObject",
                             { mNotificationsDelegate->getObjectName(), mName });
    // The result of the registration is addressed to the object called DeviceArrayDispatcherObject
    // in this process, whatever the delegate's own name is.
    if (object)
        sendMessageToService("", "DeviceArrayDispatcherObject", "Command_RegisterNotificationObject",
                             { object->getObjectName(), mName });
    mNotificationsDelegate = object;
}

std::vector<DispatcherRoot::DispatcherDelegate>::iterator DispatcherRoot::findClient(const std::string& rootName,
                                                                                    const DispatcherReplyPort& replyPort,
                                                                                    const std::string& objectName)
{
    // The socket tells clients apart, and the root name counts only when there is none. A program
    // registering the same object again from its socket under a new root name therefore updates
    // its entry instead of adding one.
    return std::find_if(mClients.begin(), mClients.end(), [&](const DispatcherDelegate& client) {
        return client.mPlatformData == replyPort && (!replyPort.empty() || client.mRootName == rootName)
            && client.mObjectName == objectName;
    });
}

bool DispatcherRoot::registerClient(const std::string& rootName, const std::string& objectName,
                                    const DispatcherReplyPort& replyPort, std::optional<uid_t> user)
{
    DispatcherDelegate entry { objectName, rootName, replyPort, user };
    const auto existing = findClient(rootName, replyPort, objectName);
    // Renewing an entry comes before the limit is checked, so a user who has reached it can still
    // register the same object again.
    if (existing != mClients.end()) {
        *existing = std::move(entry);
        return true;
    }
    // Empty optionals compare equal, so all senders of unknown user share one allowance.
    const auto registered = static_cast<std::size_t>(std::count_if(
        mClients.begin(), mClients.end(), [&](const DispatcherDelegate& client) { return client.mUser == user; }));
    if (registered >= kMaximumClientsPerUser) {
        ZVTraceFromPeer(user, "Refused to register %s for user %s (%zu registrations already)",
                        platform::logQuote(rootName).c_str(), user ? std::to_string(*user).c_str() : "unknown",
                        registered);
        return false;
    }
    mClients.push_back(std::move(entry));
    return true;
}

bool DispatcherRoot::deregisterClient(const std::string& rootName, const DispatcherReplyPort& replyPort)
{
    // The object name is not compared, so of several entries with this port and root name the
    // earliest goes, one a call.
    const auto client = std::find_if(mClients.begin(), mClients.end(), [&](const DispatcherDelegate& entry) {
        return entry.mPlatformData == replyPort && entry.mRootName == rootName;
    });
    if (client == mClients.end())
        return false;
    mClients.erase(client);
    return true;
}

const DispatcherReplyPort* DispatcherRoot::findRootPlatformData(const std::string& rootName) const
{
    // When clients of two users share a root name, the earliest entry wins; a caller that knows
    // the peer's socket passes it to sendMessageThrough instead. The pointer leads into mClients
    // and holds only until that list changes.
    for (const DispatcherDelegate& client : mClients) {
        if (client.mRootName == rootName)
            return &client.mPlatformData;
    }
    return nullptr;
}

void DispatcherRoot::broadcastNotification(const std::string& command, const std::vector<std::string>& arguments)
{
    // The loop runs over a copy because a send that finds its peer gone erases from mClients,
    // which would invalidate the iteration.
    const std::vector<DispatcherDelegate> clients = mClients;
    for (const DispatcherDelegate& client : clients) {
        DispatcherMessage message(command, arguments, client.mObjectName, client.mRootName, "", "");
        // A notification without arguments carries nothing beyond its command, so it is sent as a
        // refresh; one with arguments takes the ordinary send.
        sendMessageThrough(message, client.mPlatformData, arguments.empty());
    }
}
