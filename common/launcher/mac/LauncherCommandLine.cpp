/*
 * Turns a launcher command into one line of text and back. Composing leaves the command word bare
 * where it would read back as one word and quotes each argument; splitting walks the text once and
 * undoes the same escapes, so composed words come back unchanged, empty ones included.
 */
#include "LauncherCommandLine.h"

namespace {

void appendQuoted(std::string& line, std::string_view word)
{
    line += '"';
    for (const char c : word) {
        if (c == '"' || c == '\\')
            line += '\\';
        line += c;
    }
    line += '"';
}

bool needsQuotes(std::string_view word)
{
    // A quote further inside, as in a"b, needs no quoting, since the splitter looks for an opening
    // quote only at a word's start.
    return word.empty() || word.front() == '"' || word.find(' ') != std::string_view::npos;
}

}  // namespace

std::string composeLauncherCommandLine(std::string_view commandWord, const std::vector<std::string>& arguments)
{
    std::string line;
    if (needsQuotes(commandWord))
        appendQuoted(line, commandWord);
    else
        line += commandWord;
    for (const std::string& argument : arguments) {
        line += ' ';
        appendQuoted(line, argument);
    }
    return line;
}

std::optional<std::vector<std::string>> splitLauncherCommandLine(std::string_view text)
{
    std::vector<std::string> words;
    size_t position = 0;
    while (position < text.size()) {
        if (text[position] == ' ') {
            ++position;
            continue;
        }
        std::string word;
        if (text[position] == '"') {
            ++position;
            bool closed = false;
            while (position < text.size()) {
                const char c = text[position++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash before any other byte, or at the end of the text, stands for itself.
                if (c == '\\' && position < text.size() && (text[position] == '"' || text[position] == '\\'))
                    word += text[position++];
                else
                    word += c;
            }
            if (!closed)
                return std::nullopt;
        } else {
            const size_t end = text.find(' ', position);
            const size_t stop = end == std::string_view::npos ? text.size() : end;
            word.assign(text.substr(position, stop - position));
            position = stop;
        }
        words.push_back(std::move(word));
    }
    return words;
}
