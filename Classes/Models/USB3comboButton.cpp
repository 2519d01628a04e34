/*
 * Sends the buzzer commands and turns their replies into signals or a failure call. Tokens tie
 * switch replies to their requests, so these may arrive in any order. The known buzzer state is
 * only read here: it decides whether a switch is sent and what a success reports.
 */
#include "USB3comboButton.h"

#include "BuzzerFeaturesDelegate.h"
#include "DeviceReply.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

namespace {

constexpr ReplyFormat kSupportedReply { "Command_BuzzerSupported_Result", 1 };
// Code and request token, exactly.
constexpr ReplyFormat kSetStatusReply { "Command_SetBuzzerStatus_Result", 2, ReplyCode::ZeroIsSuccess, nullptr, true };
constexpr ReplyFormat kStatusReply { "Command_GetBuzzerStatus_Result", 1 };

}  // namespace

USB3comboButton::USB3comboButton(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
}

void USB3comboButton::start()
{
    Device::start();
    sendCommand(QStringLiteral("Command_BuzzerSupported"));
}

void USB3comboButton::setBuzzerEnabled(bool enabled, QObject* delegate)
{
    if (!mDeviceController()) {
        ZVTrace("USB3comboButton : no controller, buzzer not switched");
        return;
    }
    if (enabled == mKnownBuzzerEnabled)
        return;
    // Counted up before use, so the first token is "1".
    ++mBuzzerRequestCount;
    const QString token = QString::number(mBuzzerRequestCount);
    mPendingBuzzerDelegates.insert(token, QPointer<QObject>(delegate));
    sendCommand(QStringLiteral("Command_SetBuzzerStatus"), { enabled ? QStringLiteral("1") : QStringLiteral("0"), token });
}

void USB3comboButton::Command_BuzzerSupported_Result(const QStringList& arguments)
{
    if (!DeviceReply(kSupportedReply, arguments).succeeded())
        return;
    emit buzzerSupportReported(intValue(arguments.at(0)) == 0);
}

void USB3comboButton::Command_SetBuzzerStatus_Result(const QStringList& arguments)
{
    const DeviceReply reply(kSetStatusReply, arguments);
    if (reply.ignored())
        return;
    // The token is only looked up here; it is used for nothing else.
    const auto pending = mPendingBuzzerDelegates.constFind(arguments.at(1));
    const bool wasPending = pending != mPendingBuzzerDelegates.constEnd();
    // Copied out first, because erase() invalidates the iterator. The entry is gone before anyone
    // is told, so pendingBuzzerRequests() no longer counts it.
    const QPointer<QObject> delegate = wasPending ? *pending : QPointer<QObject>();
    if (wasPending)
        mPendingBuzzerDelegates.erase(pending);
    if (reply.succeeded()) {
        // With a known state of false, a request for true sends "1" and its success reports true.
        emit buzzerStatusReported(!mKnownBuzzerEnabled);
        return;
    }
    // The cast gives null for an unknown token or a null delegate, so neither is called.
    if (auto* requester = qobject_cast<BuzzerFeaturesDelegate*>(delegate.data()))
        requester->deviceFailedToSetBuzzerStatus(this);
}

void USB3comboButton::Command_GetBuzzerStatus_Result(const QStringList& arguments)
{
    if (!DeviceReply(kStatusReply, arguments).succeeded())
        return;
    // Here 1 means on, whereas in the support reply 0 means yes.
    emit buzzerStatusReported(intValue(arguments.at(0)) == 1);
}
