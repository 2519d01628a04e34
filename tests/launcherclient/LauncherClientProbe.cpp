// Calls SendCommandToLauncher with its own arguments (command word, then the arguments) and writes
// each reply line followed by a NUL byte on standard output. Copied into an application bundle it
// plays the manager; run from the build folder it is any other program.

#include "launcher/mac/LauncherClient.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::string> arguments(argv + 2, argv + argc);
    std::vector<std::string> lines;
    SendCommandToLauncher(argv[1], arguments, lines);
    for (const std::string& line : lines)
        std::cout << line << '\0';
    std::cout << std::flush;
    return 0;
}
