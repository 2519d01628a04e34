#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ForwarderDispatcherObject;

// Receives the unlock and lock answers of one drive on the forwarder named
// "<prefix>_<device id>" and hands them on with the drive's id.
class DriveReplyRelay : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& deviceId, const QStringList& arguments)>;

    DriveReplyRelay(const QString& prefix, const QString& deviceId, Handler unlockAnswer, Handler lockAnswer,
                    QObject* parent = nullptr);
    ~DriveReplyRelay() override;

    // The forwarder's registered name: the reply-to of the drive's commands.
    QString replyTo() const;

    Q_INVOKABLE void Command_Unlock_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_Lock_Result(const QStringList& arguments);

private:
    QString mDeviceId;
    Handler mUnlockAnswer;
    Handler mLockAnswer;
    std::unique_ptr<ForwarderDispatcherObject> mForwarder;
};
