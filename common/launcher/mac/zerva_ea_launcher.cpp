// zerva_ea_launcher <command> [arguments]: carries out shortcut-button actions and answers
// questions about them on standard output. Always exits with status 0.
#include "ActionManager.h"
#include "ZVMacUtilities/ZVTrace.h"

#include <signal.h>

#include <string>

namespace {

// Does nothing: a write to a vanished reader then fails with EPIPE instead of ending the
// launcher. A caught signal (unlike an ignored one) is reset to its default in every program the
// launcher starts, so a user's command line runs with the signals a shell normally starts with.
void ignoreBrokenPipe(int)
{
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 0;
    // A reader that goes away must not end the launcher before it has carried its command out.
    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = ignoreBrokenPipe;
    brokenPipe.sa_flags = SA_RESTART;
    sigemptyset(&brokenPipe.sa_mask);
    sigaction(SIGPIPE, &brokenPipe, nullptr);
    try {
        const auto vector = ConvertAllArgumentsInString(argc, argv);
        std::string line = "LAUNCHER: launched with args: ";
        for (int index = 0; index < argc; ++index) {
            line += ' ';
            line += argv[index] ? argv[index] : "";
        }
        ZVTrace("%s", line.c_str());
        ActionManager::executeCommand(vector);
    } catch (...) {
        // Nothing may reach standard error, and the status is 0 whatever happened.
    }
    return 0;
}
