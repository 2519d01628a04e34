// zerva_ea_launcher <command> [arguments]: carries out shortcut-button actions and answers
// questions about them on standard output. Always exits with status 0.
#include "ActionManager.h"
#include "ZVTrace.h"

#include <csignal>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 0;
    // A reader that goes away must not end the launcher before it has carried its command out.
    std::signal(SIGPIPE, SIG_IGN);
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
