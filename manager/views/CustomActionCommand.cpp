/*
 * Writes shell command lines with their arguments quoted as single words, and reads the path back
 * out of an open command. Reading undoes exactly the quoting that quotedShellWord applies, so the
 * two have to change together.
 */
#include "CustomActionCommand.h"

#include "ZVMacUtilities/ZVFoundationUtilities.h"

#include <QStringList>

namespace CustomActionCommand {

namespace {

const QString kQuote = QStringLiteral("'");
const QString kEscapedQuote = QStringLiteral("'\\''");

// The text of a word written by quotedShellWord; none when the word is not of that form.
std::optional<QString> unquotedShellWord(const QString& word)
{
    // The length check rejects a lone quote, which would otherwise count as both the opening and
    // the closing one.
    if (word.size() < 2 || !word.startsWith(kQuote) || !word.endsWith(kQuote))
        return std::nullopt;
    // For 'it'\''s' the pieces are it and s, joined again as it's. A quote left inside a piece
    // means the word ended early, as in 'a' 'b', so the line is refused.
    const QStringList pieces = word.mid(1, word.size() - 2).split(kEscapedQuote);
    for (const QString& piece : pieces) {
        if (piece.contains(kQuote))
            return std::nullopt;
    }
    return pieces.join(kQuote);
}

}  // namespace

QString quotedShellWord(const QString& text)
{
    return QString::fromStdString(ZVQuotedShellWord(text.toStdString()));
}

QString openCommand(const QString& path)
{
    return QStringLiteral("xdg-open ") + quotedShellWord(path);
}

std::optional<QString> pathOfOpenCommand(const QString& commandLine)
{
    for (const QString& opener : { QStringLiteral("xdg-open "), QStringLiteral("open ") }) {
        // Once an opener matches, its result is final, even when the rest is not one quoted word.
        if (commandLine.startsWith(opener))
            return unquotedShellWord(commandLine.mid(opener.size()));
    }
    return std::nullopt;
}

QString switchLockCommand(const QString& toolPath, const QString& serial)
{
    return quotedShellWord(toolPath) + QLatin1Char(' ') + quotedShellWord(serial);
}

}  // namespace CustomActionCommand
