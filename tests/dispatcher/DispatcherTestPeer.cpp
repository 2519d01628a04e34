// A second process for the dispatcher tests: a root under the name given on the command line, with
//   "Echo"    answers every command C with "C_Result" and the same arguments;
//   "Control" "Command_Broadcast" [command, arguments...] broadcasts to the notification clients,
//             "Command_ListClients" answers the clients as "root name|object name",
//             "Command_SendTo" [root name] sends "Command_Hello" to "Echo" of that root,
//             "Command_Sleep" [milliseconds] keeps the process busy that long, then answers,
//             "Command_Quit" ends the process.
// With --register it registers "Echo" as its notifications delegate with the service root.
// Prints "ready" once its port is up. Traces go to ~/Library/Logs/<log name>.log.
#include "EchoObject.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherRoot.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

class ControlObject : public DispatcherObject {
public:
    using DispatcherObject::DispatcherObject;
    void performMessage(DispatcherMessage& message) override
    {
        const std::string& command = message.getCommand();
        std::vector<std::string> arguments = message.getArguments();
        DispatcherRoot& root = getRoot();
        if (command == "Command_Broadcast" && !arguments.empty()) {
            const std::string notification = arguments.front();
            arguments.erase(arguments.begin());
            root.broadcastNotification(notification, arguments);
            root.replyToMessage(message, "Command_Broadcast_Result", { "done" });
        } else if (command == "Command_ListClients") {
            std::vector<std::string> clients;
            for (const auto& client : root.clients())
                clients.push_back(client.mRootName + "|" + client.mObjectName);
            root.replyToMessage(message, "Command_ListClients_Result", clients);
        } else if (command == "Command_SendTo" && arguments.size() == 1) {
            DispatcherMessage hello("Command_Hello", {}, "Echo", arguments[0], "", "");
            root.sendMessage(hello);
            root.replyToMessage(message, "Command_SendTo_Result", { "done" });
        } else if (command == "Command_Sleep" && arguments.size() == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arguments[0])));
            root.replyToMessage(message, "Command_Sleep_Result", { "done" });
        } else if (command == "Command_Quit") {
            QCoreApplication::quit();
        } else {
            DispatcherObject::performMessage(message);
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: dispatcher_test_peer <root name> <log name> [--register]\n");
        return 2;
    }
    ZVGetLogFileName(arguments[2].toUtf8().constData());
    ZVEnableTrace(true);

    auto root = std::make_unique<DispatcherRoot>(arguments[1].toStdString(), DispatcherRoot::portTransport());
    {
        EchoObject echo(*root, "Echo");
        ControlObject control(*root, "Control");
        if (arguments.contains("--register"))
            root->setNotificationsDelegate(&echo);
        std::printf("ready %d\n", root->hasPort() ? 1 : 0);
        std::fflush(stdout);
        application.exec();
    }
    return 0;
}
