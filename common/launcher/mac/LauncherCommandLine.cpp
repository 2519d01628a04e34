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

bool isUTF8Text(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        char32_t value;
        char32_t minimum;
        if ((byte & 0xE0) == 0xC0) {
            length = 2, value = byte & 0x1F, minimum = 0x80;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3, value = byte & 0x0F, minimum = 0x800;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4, value = byte & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}
