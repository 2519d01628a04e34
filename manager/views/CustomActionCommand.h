#pragma once

#include <QString>

#include <optional>

// The command lines the shortcut panel stores as the custom action's option. Outside text (a
// path, an address, a serial number) always goes in as one shell word: between single quotes,
// each single quote inside written as quote, backslash, quote, quote.
namespace CustomActionCommand {

// "xdg-open '<path>'": opens the file, folder, application or address with the desktop's opener.
QString openCommand(const QString& path);
// The path of an open command written by openCommand, or by an older store as "open '<path>'",
// with the quoting undone; none for any other line.
std::optional<QString> pathOfOpenCommand(const QString& commandLine);
// "'<tool>' '<serial>'": the lock-switch tool run for one drive.
QString switchLockCommand(const QString& toolPath, const QString& serial);
// The text as one shell word.
QString quotedShellWord(const QString& text);

}  // namespace CustomActionCommand
