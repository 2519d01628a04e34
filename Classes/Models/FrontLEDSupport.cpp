/*
 * Follows a drive's LED through replies that arrive after their commands. A support code of 0
 * leads on to the status request, whose reply sets the stored value; a switch is stored before the
 * drive has answered it.
 */
#include "FrontLEDSupport.h"

#include "DeviceReply.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

#include <utility>

namespace {

constexpr ReplyFormat kSupportedReply { "Command_LEDSupported_Result", 1 };
constexpr ReplyFormat kStatusReply { "Command_GetLEDStatus_Result", 1 };
// Only this reply has its code judged by DeviceReply; the other two deliver element 0 as a plain
// value for the handler to read.
constexpr ReplyFormat kSetStatusReply { "Command_SetLEDStatus_Result", 1, ReplyCode::ZeroIsSuccess };

}  // namespace

FrontLEDSupport::FrontLEDSupport(SendDeviceCommand send, QObject* parent)
    : QObject(parent)
    , mSend(std::move(send))
{
}

FrontLEDSupport::~FrontLEDSupport() = default;

void FrontLEDSupport::readSupport() { mSend(QStringLiteral("Command_LEDSupported"), {}); }

void FrontLEDSupport::Command_LEDSupported_Result(const QStringList& arguments)
{
    if (!DeviceReply(kSupportedReply, arguments).succeeded())
        return;
    const int code = intValue(arguments.at(0));
    // Keeps the earlier answer and signals nothing.
    if (code == 1)
        return;
    mHasLEDSupport = code == 0;
    emit hasLEDSupportChanged();
    if (mHasLEDSupport)
        mSend(QStringLiteral("Command_GetLEDStatus"), {});
}

void FrontLEDSupport::Command_GetLEDStatus_Result(const QStringList& arguments)
{
    if (!DeviceReply(kStatusReply, arguments).succeeded())
        return;
    mLEDStatus = intValue(arguments.at(0)) != 0;
    emit LEDStatusChanged();
}

void FrontLEDSupport::setLEDStatus(bool on)
{
    mSend(QStringLiteral("Command_SetLEDStatus"), { on ? QStringLiteral("1") : QStringLiteral("0") });
    mLEDStatus = on;
    emit LEDStatusChanged();
}

// An empty reply counts as ignored, not failed, so it leaves the stored value alone.
void FrontLEDSupport::Command_SetLEDStatus_Result(const QStringList& arguments)
{
    // The drive did not take the last switch: the stored value turns back.
    if (DeviceReply(kSetStatusReply, arguments).failed()) {
        mLEDStatus = !mLEDStatus;
        emit LEDStatusChanged();
    }
}
