/*
 * Parses a start's drive and tab from the command line and sends them to the running manager as an
 * Apple event.
 */
#include "ManagerHandover.h"

#include "platform/AppleEvents.h"
#include "platform/ZervaApplications.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace ManagerHandover {

std::optional<Request> requestFromArguments(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '\0')
        return std::nullopt;
    Request request { argv[1], 0 };
    if (argc >= 3) {
        std::int32_t tab = 0;
        const char* end = argv[2] + std::strlen(argv[2]);
        // The whole argument must parse: "3x" stops early and leaves 0. An overflowing number
        // reaches the end, but from_chars leaves tab at 0.
        if (std::from_chars(argv[2], end, tab).ptr == end)
            request.tabIndex = tab;
    }
    return request;
}

bool handToRunningManager(const std::optional<Request>& request)
{
    platform::AppleEvent event { "aevt", "rapp", {} };
    if (request)
        event = { "KZRc", "Mgui", { { "XRsn", request->deviceIdOrSerial }, { "tabi", std::int32_t(request->tabIndex) } } };
    return platform::sendAppleEvent(zerva::kManagerBundleIdentifier, event);
}

}  // namespace ManagerHandover
