/*
 * Sends a reply line and its line feed to standard output in one writeAll call.
 */
#include "LauncherOutput.h"

#include "platform/DescriptorIO.h"

#include <unistd.h>

#include <string>

void LauncherPrintLine(std::string_view line)
{
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text += '\n';
    platform::writeAll(STDOUT_FILENO, text);
}
