/*
 * Carries out control commands on the running service and answers each one. performMessage() picks
 * the method by command name, the method fills a reply starting with "1" or "0", and
 * performMessage() then logs that first element and sends the reply. The methods check their
 * arguments before they index them and reach drives and fault plans through the shared
 * DeviceService.
 */
#include "TestControlObject.h"

#include "ArgumentText.h"
#include "ButtonPress.h"
#include "DeviceService.h"
#include "DriveControl.h"
#include "ScenarioFile.h"
#include "ServiceNames.h"
#include "TestControl.h"
#include "dispatcher/DispatcherMessage.h"
#include "platform/StrictInteger.h"

#include "platform/SystemLog.h"

namespace service {

namespace {

// Replaces the whole reply, so nothing filled in earlier can remain beside the "0".
void refuse(std::vector<std::string>& reply, const std::string& reason)
{
    reply = { "0", reason };
}

}  // namespace

// The service is held by reference and must outlive this object.
TestControlObject::TestControlObject(DispatcherRoot& root, DeviceService& service)
    : DispatcherObject(root, kTestControlObject), mService(service)
{
}

// A command not listed here goes to the base class and is neither logged nor answered by this
// method. For the others the result name is derived from the command: "Control_ListDrives" is
// answered with "Control_ListDrives_Result".
void TestControlObject::performMessage(DispatcherMessage& message)
{
    const std::string& command = message.getCommand();
    const auto& arguments = message.getArguments();
    std::vector<std::string> reply;
    if (command == kControlAttachDrive)
        attachDrive(arguments, reply);
    else if (command == kControlDetachDrive)
        detachDrive(arguments, reply);
    else if (command == kControlListDrives)
        listDrives(reply);
    else if (command == kControlSetValue)
        setValue(arguments, reply);
    else if (command == kControlInjectFault)
        injectFault(arguments, reply);
    else if (command == kControlClearFaults)
        clearFaults(arguments, reply);
    else if (command == kControlPressButton)
        pressButton(arguments, reply);
    else
        return DispatcherObject::performMessage(message);
    // The drive description may hold passwords: only the command and its outcome are logged.
    platform::systemLog("control: " + command + " -> " + (reply.empty() ? std::string() : reply[0]));
    getRoot().replyToMessage(message, command + "_Result", reply);
}

void TestControlObject::attachDrive(const std::vector<std::string>& arguments, std::vector<std::string>& reply)
{
    DriveRecord record;
    std::string error;
    if (arguments.empty()) {
        refuse(reply, "a drive description is needed");
        return;
    }
    const int diskNumber = static_cast<int>(mService.deviceIds().size()) + 2;
    if (!ScenarioFile::driveFromText(arguments[0], diskNumber, record, error)) {
        refuse(reply, error);
        return;
    }
    // Copied now, because the record is moved into the service before the answer needs its id.
    const std::string deviceId = record.deviceId;
    if (!mService.attachDrive(std::move(record), error)) {
        refuse(reply, error);
        return;
    }
    reply = { "1", deviceId };
}

void TestControlObject::detachDrive(const std::vector<std::string>& arguments, std::vector<std::string>& reply)
{
    // The empty check comes first, as arguments[0] does not exist without it.
    if (arguments.empty() || !mService.detachDrive(arguments[0]))
        refuse(reply, "no such drive");
    else
        reply = { "1" };
}

void TestControlObject::listDrives(std::vector<std::string>& reply)
{
    // With no drives the answer is "1" alone, which still means success.
    reply = { "1" };
    for (const std::string& id : mService.deviceIds())
        reply.push_back(id);
}

void TestControlObject::setValue(const std::vector<std::string>& arguments, std::vector<std::string>& reply)
{
    // Too few arguments and a null drive share one refusal below. A drive that is not null
    // therefore proves that there are at least two arguments, which the begin() + 2 further down
    // relies on.
    SimulatedDrive* drive = arguments.size() >= 2 ? mService.drive(arguments[0]) : nullptr;
    if (!drive) {
        refuse(reply, "a device id and a key are needed");
        return;
    }
    std::vector<Broadcast> broadcasts;
    std::string error;
    // Everything after the key is passed as values: [id, "Name", "Blue"] gives {"Blue"}, and [id,
    // "ActiveAlerts"] gives an empty list.
    if (!setDriveValue(*drive, arguments[1], { arguments.begin() + 2, arguments.end() }, broadcasts, error)) {
        refuse(reply, error);
        return;
    }
    reply = { "1" };
    // Reached only after a successful change. The broadcasts are handed to the service before
    // performMessage() sends the answer.
    for (Broadcast each : broadcasts)
        mService.broadcast(each);
}

void TestControlObject::injectFault(const std::vector<std::string>& arguments, std::vector<std::string>& reply)
{
    // Each step depends on the one before: without five arguments there is no plan, without a plan
    // the kind is not read, and without a known kind the numbers stay empty. The single check
    // below thus covers every case, and plan cannot be null once it is passed.
    FaultPlan* plan = arguments.size() >= 5 ? mService.faults(arguments[0]) : nullptr;
    Fault fault;
    const bool named = plan && faultKindFromName(arguments[1], fault.kind);
    const auto remaining = named ? platform::parseStrictInteger<int>(arguments[3]) : std::optional<int>();
    const auto value = named ? platform::parseStrictInteger<int>(arguments[4]) : std::optional<int>();
    // The count must be at least 1, but the value may be negative: [id, "short", "", "2", "-1"] is
    // accepted with remaining 2 and value -1.
    if (!remaining || *remaining < 1 || !value) {
        refuse(reply, "device id, kind, command, count and value are needed");
        return;
    }
    fault.command = arguments[2];
    fault.remaining = *remaining;
    fault.value = *value;
    plan->add(fault);
    reply = { "1" };
}

void TestControlObject::clearFaults(const std::vector<std::string>& arguments, std::vector<std::string>& reply)
{
    // A missing id and a null plan are refused alike, before the plan is used.
    FaultPlan* plan = arguments.empty() ? nullptr : mService.faults(arguments[0]);
    if (!plan) {
        refuse(reply, "no such drive");
        return;
    }
    plan->clear();
    reply = { "1" };
}

void TestControlObject::pressButton(const std::vector<std::string>& arguments, std::vector<std::string>& reply)
{
    SimulatedDrive* drive = arguments.size() >= 2 ? mService.drive(arguments[0]) : nullptr;
    if (!drive) {
        refuse(reply, "a device id and a press are needed");
        return;
    }
    std::string error;
    // The qualifier is needed: inside the class the plain name finds this two-argument method and
    // hides the free function.
    if (!service::pressButton(drive->record(), arguments[1], error)) {
        refuse(reply, error);
        return;
    }
    reply = { "1" };
}

}  // namespace service
