#include "KZRInstallerLog.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "platform/SystemLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

void KZRInstallerLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list measure;
    va_copy(measure, arguments);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(arguments);
        return;
    }
    std::vector<char> text(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    ZVLog("%s", text.data());
    syslog(LOG_NOTICE, "%s", platform::printableLogText(text.data()).c_str());
}
