// zerva_ea_launcher_agent: runs the launcher once for each command file of the user's in the launch
// folder. Without arguments it makes one pass and exits; with --watch it stays running and runs
// each file as it arrives, until SIGTERM or SIGINT.

#include "LaunchAgent.h"
#include "platform/InfoPlistSection.h"

#include <cstdio>
#include <cstring>

ZERVA_INFO_PLIST_SECTION("com.zerva.drivestead.zerva_ea_launcher_agent", "zerva_ea_launcher_agent");

int main(int argc, char** argv)
{
    if (argc == 1)
        return runLaunchAgent();
    if (argc == 2 && std::strcmp(argv[1], "--watch") == 0)
        return runLaunchAgentWatch();
    std::fprintf(stderr, "usage: zerva_ea_launcher_agent [--watch]\n");
    return 2;
}
