#include "SystemLog.h"

#include "DescriptorIO.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

extern char* program_invocation_short_name;

namespace platform {

std::string_view processName()
{
    return program_invocation_short_name ? program_invocation_short_name : "";
}

std::string printableLogText(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    std::string printable;
    printable.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 && byte != 0x7f) {
            printable += character;
            continue;
        }
        switch (character) {
        case '\n': printable += "\\n"; break;
        case '\r': printable += "\\r"; break;
        case '\t': printable += "\\t"; break;
        default: {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", byte);
            printable += escape;
        }
        }
    }
    return printable;
}

void systemLog(std::string_view text)
{
    timeval now {};
    gettimeofday(&now, nullptr);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    const size_t stampLength = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    std::string line;
    line.reserve(text.size() + 64);
    line.append(stamp, stampLength);
    char detail[64];
    snprintf(detail, sizeof detail, ".%03ld ", static_cast<long>(now.tv_usec / 1000));
    line += detail;
    line += processName();
    snprintf(detail, sizeof detail, "[%ld] ", static_cast<long>(getpid()));
    line += detail;
    line += printableLogText(text);
    line += '\n';

    const int savedErrno = errno;
    writeAll(STDERR_FILENO, line);
    errno = savedErrno;
}

}  // namespace platform
