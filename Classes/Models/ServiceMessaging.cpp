/*
 * Converts Qt texts to the dispatcher's and sends them through the process's client root, and
 * checks the length of incoming messages.
 */
#include "ServiceMessaging.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherRoot.h"

void sendToDeviceService(const QString& receiver, const QString& replyTo, const QString& command,
                         const QStringList& arguments)
{
    std::vector<std::string> wireArguments;
    wireArguments.reserve(size_t(arguments.size()));
    for (const QString& argument : arguments)
        wireArguments.push_back(toDispatcherText(argument));
    DispatcherRoot::getInstance()->sendMessageToService(toDispatcherText(receiver), toDispatcherText(replyTo),
                                                        toDispatcherText(command), wireArguments);
}

bool replyHasElements(const char* command, const QStringList& reply, int count)
{
    // Extra elements are accepted; only a reply that is too short is turned down. With count 3,
    // two elements fail and four pass.
    if (reply.size() >= count)
        return true;
    traceIgnoredReply(command, reply.size(), count);
    return false;
}

void traceIgnoredReply(const char* command, qsizetype elements, qsizetype expected)
{
    // The casts match %d, which reads an int, whereas qsizetype is wider on 64-bit platforms.
    ZVTrace("%s ignored: %d element(s), %d expected", command, int(elements), int(expected));
}
