/*
 * Formats the message once, then gives the finished text to both logs as a "%s" value; only the
 * syslog copy goes through printableLogText().
 */
#include "KZRInstallerLog.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "platform/PlatformLog.h"
#include "platform/SystemLog.h"

#include <syslog.h>

#include <cstdarg>

void KZRInstallerLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const auto text = platform::formattedText(format, arguments);
    va_end(arguments);
    if (!text)
        return;
    ZVLog("%s", text->c_str());
    syslog(LOG_NOTICE, "%s", platform::printableLogText(*text).c_str());
}
