/*
 * Ties a drive's id to its unlock and lock answers, so that the handlers know which drive replied.
 */
#include "DriveReplyRelay.h"

#include "Models/ServiceMessaging.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/ForwarderDispatcherObject.h"

DriveReplyRelay::DriveReplyRelay(const QString& prefix, const QString& deviceId, Handler unlockAnswer,
                                 Handler lockAnswer, QObject* parent)
    : QObject(parent)
    , mDeviceId(deviceId)
    , mUnlockAnswer(std::move(unlockAnswer))
    , mLockAnswer(std::move(lockAnswer))
{
    // Created after the handlers are stored, so no answer can arrive before they are set.
    mForwarder = std::make_unique<ForwarderDispatcherObject>(
        *DispatcherRoot::getInstance(), toDispatcherText(prefix + QLatin1Char('_') + deviceId), this);
}

DriveReplyRelay::~DriveReplyRelay() = default;

QString DriveReplyRelay::replyTo() const
{
    return fromDispatcherText(mForwarder->getObjectName());
}

// Both handlers must be given: calling an empty std::function throws.
void DriveReplyRelay::Command_Unlock_Result(const QStringList& arguments)
{
    mUnlockAnswer(mDeviceId, arguments);
}

void DriveReplyRelay::Command_Lock_Result(const QStringList& arguments)
{
    mLockAnswer(mDeviceId, arguments);
}
