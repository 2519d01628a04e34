/*
 * Sends a command to an object name that the service lacks and waits, twice in a row, for the
 * error that comes back. The probe's own name goes along as the sender, so the answer reaches its
 * performMessage(), which sets the flag that waitFor() checks.
 */
#include "ServiceRoundTrip.h"

#include "WaitFor.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherRoot.h"

namespace {

constexpr const char* kAbsentObject = "RoundTrip_NoSuchObject";
constexpr const char* kCommand = "Command_RoundTrip";

// Receives the service's answer to one round trip.
class RoundTripProbe : public DispatcherObject {
public:
    explicit RoundTripProbe(DispatcherRoot& root)
        : DispatcherObject(root, "RoundTripProbe")
    {
    }

    void performMessage(DispatcherMessage& message) override
    {
        const auto& arguments = message.getArguments();
        // The error names the refused command and object; comparing both keeps an error about
        // another message from ending the trip.
        if (message.getCommand() == "Error_NoSuchObject" && arguments.size() == 2 && arguments[0] == kCommand
            && arguments[1] == kAbsentObject)
            answered = true;
    }

    bool answered = false;
};

}  // namespace

bool serviceRoundTrip()
{
    return serviceRoundTrip(*DispatcherRoot::getInstance());
}

bool serviceRoundTrip(DispatcherRoot& client)
{
    for (int trip = 0; trip < 2; ++trip) {
        // A new probe starts unanswered, so the first answer cannot count for the second trip.
        RoundTripProbe probe(client);
        client.sendMessageToService(kAbsentObject, probe.getObjectName(), kCommand, {});
        if (!testing_support::waitFor([&] { return probe.answered; }))
            return false;
    }
    return true;
}
