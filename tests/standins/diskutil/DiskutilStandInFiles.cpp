/*
 * Holds the file paths and the call-line format that the diskutil program and the tests share.
 * callLine() writes an argument vector as one line and parseCallLine() reads it back unchanged, so
 * both must know the same escapes. A newline inside an argument is escaped, which keeps one call
 * on one line.
 */
#include "DiskutilStandIn.h"

#include <charconv>
#include <cstdio>

namespace diskutil_standin {

std::string callsPath(const std::string& root) { return root + "/var/log/diskutil.calls"; }
std::string unmountedPath(const std::string& root) { return root + "/var/run/zerva/mounts/unmounted"; }
std::string fixturePath(const std::string& root) { return root + "/var/run/zerva/diskutil.fixture"; }

std::string callLine(const std::vector<std::string>& arguments)
{
    std::string line = "[";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += ',';
        line += '"';
        for (const char c : arguments[i]) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                line += '\\';
                line += c;
            } else if (c == '\n') {
                line += "\\n";
            } else if (c == '\t') {
                line += "\\t";
            } else if (byte < 0x20 || byte == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                line += escaped;
            } else {
                line += c;
            }
        }
        line += '"';
    }
    return line + "]";
}

std::vector<std::string> parseCallLine(const std::string& line)
{
    std::vector<std::string> arguments;
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return {};
    size_t i = 1;
    // The last character is the closing bracket, hence the bound size() - 1. For "[]" the loop
    // does not run, so a call without arguments and a malformed line both give an empty list.
    while (i < line.size() - 1) {
        if (line[i] != '"')
            return {};
        std::string argument;
        for (++i; i < line.size() - 1 && line[i] != '"'; ++i) {
            if (line[i] != '\\') {
                argument += line[i];
                continue;
            }
            if (++i >= line.size() - 1)
                return {};
            switch (line[i]) {
            case 'n': argument += '\n'; break;
            case 't': argument += '\t'; break;
            case 'u':
            {
                unsigned code = 0;
                const char* digits = line.data() + i + 1;
                if (i + 4 >= line.size() - 1 || std::from_chars(digits, digits + 4, code, 16).ptr != digits + 4 || code > 0x7f)
                    return {};
                argument += static_cast<char>(code);
                i += 4;
                break;
            }
            default: argument += line[i]; break;
            }
        }
        // The closing quote was not found, as in ["a\"] where the backslash takes it into the
        // text.
        if (i >= line.size() - 1)
            return {};
        arguments.push_back(argument);
        ++i;
        if (line[i] == ',')
            ++i;
        else if (i != line.size() - 1)
            return {};
    }
    return arguments;
}

}  // namespace diskutil_standin
