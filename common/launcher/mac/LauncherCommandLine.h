#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one-line text form of a launcher command, as command files carry it.
//
// The command word comes first, then for each argument one blank and the argument between double
// quotes; inside the quotes a double quote is written \" and a backslash \\. Every other byte,
// line feeds and non-ASCII text included, stands for itself. The text is UTF-8 and has no newline
// at its end.

// The command line of a command word and its arguments. A word that would not read back as one
// word (empty, or holding a blank, or beginning with a double quote) is quoted like an argument.
std::string composeLauncherCommandLine(std::string_view commandWord, const std::vector<std::string>& arguments);

// The words of a command line: blanks separate words; a word that begins with a double quote runs
// to the next double quote not escaped by a backslash, and inside it \" and \\ stand for " and \;
// any other word runs to the next blank. None when the text ends inside a quoted word.
std::optional<std::vector<std::string>> splitLauncherCommandLine(std::string_view text);
