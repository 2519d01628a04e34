// zerva_ea_action_switchlock <serial>: asks the status item to switch the drive's lock ('XRsi'
// event 'XRlk' with the serial as 'XRsn'): it locks an unlocked drive and opens the unlock window
// of a locked one. The shortcut panel assigns it as a custom action. Exit status 0 when the event
// was handed over, 1 when the status item does not receive events, 2 on a wrong command line.
#include "platform/AppleEvents.h"
#include "platform/ZervaApplications.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '\0') {
        std::fputs("usage: zerva_ea_action_switchlock <serial number>\n", stderr);
        return 2;
    }
    const platform::AppleEvent event { "XRsi", "XRlk", { { "XRsn", std::string(argv[1]) } } };
    if (!platform::sendAppleEvent(zerva::kStatusItemBundleIdentifier, event)) {
        std::fputs("zerva_ea_action_switchlock: the status item is not running\n", stderr);
        return 1;
    }
    return 0;
}
