// zerva_kz_installer: puts the system's components in place, removes them, and loads or unloads
// the device service. Takes exactly one word, prints "1" or "0" without a line end.

#include "KZRInstallation.h"
#include "KZRInstallationTool.h"
#include "platform/ExecutablePath.h"
#include "platform/InfoPlistSection.h"

#include <syslog.h>

#include <cstdio>
#include <map>
#include <string>

ZERVA_INFO_PLIST_SECTION("com.zerva.drivestead.zerva_kz_installer", "zerva_kz_installer");

namespace {

constexpr int kExitUnknownWord = 254;
constexpr int kExitWrongArgumentCount = 255;

using Command = bool (KZRInstallationTool::*)();

const std::map<std::string, Command>& commands()
{
    static const std::map<std::string, Command> table = {
        { "install", &KZRInstallationTool::install },
        { "uninstall", &KZRInstallationTool::uninstall },
        { "launchctlinstall", &KZRInstallationTool::launchctlinstall },
        { "launchctluninstall", &KZRInstallationTool::launchctluninstall },
    };
    return table;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return kExitWrongArgumentCount;
    const auto command = commands().find(argv[1]);
    if (command == commands().end())
        return kExitUnknownWord;

    openlog("zerva_kz_installer", LOG_PID, LOG_USER);
    // The payload is found from where this executable really lies, never from argv[0].
    KZRInstallationTool tool(KZRInstallation::sharedInstaller(),
        KZRInstallationTool::bundleForExecutable(platform::executablePath().value_or(std::string())));
    const bool result = (tool.*(command->second))();
    printf("%d", result ? 1 : 0);
    fflush(stdout);
    closelog();
    return result ? 0 : 1;
}
