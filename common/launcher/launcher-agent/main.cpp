// zerva_ea_launcher_agent: started by the user's launch service whenever the launch folder holds
// command files; runs the launcher once for each and exits.

#include "LaunchAgent.h"
#include "platform/InfoPlistSection.h"

ZERVA_INFO_PLIST_SECTION("com.zerva.drivestead.zerva_ea_launcher_agent", "zerva_ea_launcher_agent");

int main()
{
    return runLaunchAgent();
}
