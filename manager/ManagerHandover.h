#pragma once

#include <optional>
#include <string>

// One manager per user: a second start hands its request to the running manager and exits.
namespace ManagerHandover {

// The drive and tab a start asks for ("Zerva Drivestead" <device id or serial> <tab index>).
struct Request {
    std::string deviceIdOrSerial;
    int tabIndex = 0;
};

// The request of a command line (argv[1], argv[2]); none without a drive. A tab index that is
// not a decimal 32-bit integer reads as 0.
std::optional<Request> requestFromArguments(int argc, char** argv);

// True when a manager of this user receives Apple events and took the request: 'KZRc'/'Mgui'
// with the drive and tab, or the reopen event 'aevt'/'rapp' without a request.
bool handToRunningManager(const std::optional<Request>& request);

}  // namespace ManagerHandover
