#pragma once

#include <string_view>

// The launcher's replies: lines on standard output, each written with its line feed and flushed
// at once, so a reader sees every line as soon as it is printed. A reader that has gone away
// loses the lines; the launcher goes on.
void LauncherPrintLine(std::string_view line);
