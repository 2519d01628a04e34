#include "USB3Entreprise.h"

#include "ZVNSStringAdditions.h"
#include "ZVTrace.h"

#include <algorithm>

namespace {

constexpr int kEmailSlots = 5;

QString decimal(qint64 value) { return QString::number(value); }

// Element 1 of a count reply as an integer. False, after the failure trace when the code is not
// 0, when there is nothing to store (an empty reply or one without the count is ignored silently).
bool countOfReply(const QStringList& arguments, const char* failureTrace, int& count)
{
    if (arguments.isEmpty())
        return false;
    if (intValue(arguments.at(0)) != 0) {
        ZVTrace("%s", failureTrace);
        return false;
    }
    if (arguments.size() < 2)
        return false;
    count = intValue(arguments.at(1));
    return true;
}

}  // namespace

const QStringList& USB3Entreprise::notificationIDs()
{
    static const QStringList ids = { QStringLiteral("Notif_Temp"), QStringLiteral("Notif_Fan"), QStringLiteral("Notif_Raid") };
    return ids;
}

USB3Entreprise::USB3Entreprise(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
    // The drive follows its own counts: every count reply asks for the slots or the volumes again.
    connect(this, &USB3Entreprise::usedHDDSlotsCountChanged, this,
            [this] { sendCommand(QStringLiteral("Command_GetUsedHDDSlots")); });
    connect(this, &USB3Entreprise::raidCountChanged, this, &USB3Entreprise::updateRAIDs);
}

USB3Entreprise::~USB3Entreprise() = default;

void USB3Entreprise::start()
{
    Device::start();
    updateAlerts(true);
}

// --- RAID ---

void USB3Entreprise::updateRAIDInfo(bool full)
{
    if (full) {
        sendCommand(QStringLiteral("Command_CanConfigureRAID"));
        sendCommand(QStringLiteral("Command_GetHDDSlotsCount"));
    }
    sendCommand(QStringLiteral("Command_GetRAIDCount"));
    sendCommand(QStringLiteral("Command_GetUsedHDDSlotsCount"));
}

void USB3Entreprise::Command_CanConfigureRAID_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    if (intValue(arguments.at(0)) != 0) {
        mCanConfigureRAID = false;
    } else {
        if (arguments.size() < 2)
            return;
        mCanConfigureRAID = boolValue(arguments.at(1));
    }
    emit canConfigureRAIDChanged();
}

void USB3Entreprise::Command_GetHDDSlotsCount_Result(const QStringList& arguments)
{
    if (!countOfReply(arguments, "GetHDDSlotsCount failed", mHddSlotsCount))
        return;
    emit hddSlotsCountChanged();
}

void USB3Entreprise::Command_GetRAIDCount_Result(const QStringList& arguments)
{
    int count = 0;
    if (!countOfReply(arguments, "GetRAIDCount failed", count))
        return;
    if (count > kMaximumRAIDVolumes) {
        ZVTrace("GetRAIDCount refused: %d volumes, at most %d", count, kMaximumRAIDVolumes);
        return;
    }
    mRaidCount = count;
    emit raidCountChanged();
}

void USB3Entreprise::Command_GetUsedHDDSlotsCount_Result(const QStringList& arguments)
{
    if (!countOfReply(arguments, "GetUsedHDDSlotsCount failed", mUsedHDDSlotsCount))
        return;
    emit usedHDDSlotsCountChanged();
}

void USB3Entreprise::Command_GetUsedHDDSlots_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    if (intValue(arguments.at(0)) != 0) {
        ZVTrace("GetUsedHDDSlots failed");
        return;
    }
    // The stored count says how many slots to take; a negative one takes what the reply holds.
    const qsizetype available = arguments.size() - 1;
    const qsizetype taken = mUsedHDDSlotsCount < 0 ? available : std::min<qsizetype>(mUsedHDDSlotsCount, available);
    mUsedHDDSlots = arguments.mid(1, taken);
    emit usedHDDSlotsChanged();
}

void USB3Entreprise::updateRAIDs()
{
    const int count = std::max(0, mRaidCount);
    // Records beyond the count go; someone may still hold one during this event.
    while (mRaids.size() > count)
        mRaids.takeLast()->deleteLater();
    for (int i = 0; i < count; ++i) {
        if (i >= mRaids.size())
            mRaids.append(new RAIDInfo(this));
        mRaids.at(i)->setIndex(i + 1);
        const QStringList volume = { decimal(i) };
        for (const char* command : { "Command_GetRAIDStatus", "Command_GetRAIDGUID", "Command_GetRAIDChunkSize",
                                     "Command_GetRAIDChunksCount", "Command_GetRAIDHDDCount", "Command_GetRAIDHDDStatuses" })
            sendCommand(QString::fromLatin1(command), volume);
    }
    emit raidsChanged();
}

RAIDInfo* USB3Entreprise::volumeOfReply(const QStringList& arguments, qsizetype needed, const char* command)
{
    if (arguments.isEmpty())
        return nullptr;
    if (intValue(arguments.at(0)) != 0) {
        ZVTrace("%s failed", command);
        return nullptr;
    }
    if (arguments.size() < needed)
        return nullptr;
    const int volume = intValue(arguments.at(1));
    if (volume < 0 || volume >= mRaids.size()) {
        ZVTrace("Invalid index in %s", command);
        return nullptr;
    }
    return mRaids.at(volume);
}

void USB3Entreprise::Command_GetRAIDStatus_Result(const QStringList& arguments)
{
    if (RAIDInfo* record = volumeOfReply(arguments, 3, "GetRAIDStatus"))
        record->setStatus(intValue(arguments.at(2)));
}

void USB3Entreprise::Command_GetRAIDGUID_Result(const QStringList& arguments)
{
    if (RAIDInfo* record = volumeOfReply(arguments, 4, "GetRAIDGUID")) {
        // The halves arrive as signed decimal texts; their 64-bit patterns are kept.
        record->setGUID({ quint64(longLongValue(arguments.at(2))), quint64(longLongValue(arguments.at(3))) });
    }
}

void USB3Entreprise::Command_GetRAIDChunkSize_Result(const QStringList& arguments)
{
    if (RAIDInfo* record = volumeOfReply(arguments, 3, "GetRAIDChunkSize"))
        record->setChunkSize(quint32(intValue(arguments.at(2))));
}

void USB3Entreprise::Command_GetRAIDChunksCount_Result(const QStringList& arguments)
{
    if (RAIDInfo* record = volumeOfReply(arguments, 3, "GetRAIDChunksCount"))
        record->setChunksCount(quint64(longLongValue(arguments.at(2))));
}

void USB3Entreprise::Command_GetRAIDHDDCount_Result(const QStringList& arguments)
{
    if (RAIDInfo* record = volumeOfReply(arguments, 3, "GetRAIDHDDCount"))
        record->setHddCount(intValue(arguments.at(2)));
}

void USB3Entreprise::Command_GetRAIDHDDStatuses_Result(const QStringList& arguments)
{
    RAIDInfo* record = volumeOfReply(arguments, 2, "GetRAIDHDDStatuses");
    if (!record)
        return;
    QVariantList disks;
    for (qsizetype i = 2; i < arguments.size(); ++i)
        disks.append(QVariantMap { { QStringLiteral("index"), int(i - 1) }, { QStringLiteral("status"), intValue(arguments.at(i)) } });
    record->setHddStatuses(disks);
}

const RAIDInfo* USB3Entreprise::recordAt(quint32 volume) const
{
    return volume < quint32(mRaids.size()) ? mRaids.at(qsizetype(volume)) : nullptr;
}

int USB3Entreprise::raidStatus(quint32 volume) const
{
    const RAIDInfo* record = recordAt(volume);
    return record ? record->status() : 0;
}

RAIDGUID USB3Entreprise::raidGUID(quint32 volume) const
{
    const RAIDInfo* record = recordAt(volume);
    return record ? record->GUID() : RAIDGUID();
}

quint32 USB3Entreprise::raidChunkSize(quint32 volume) const
{
    const RAIDInfo* record = recordAt(volume);
    return record ? record->chunkSize() : 0;
}

quint64 USB3Entreprise::raidChunksCount(quint32 volume) const
{
    const RAIDInfo* record = recordAt(volume);
    return record ? record->chunksCount() : 0;
}

int USB3Entreprise::raidHDDCount(quint32 volume) const
{
    const RAIDInfo* record = recordAt(volume);
    return record ? record->hddCount() : 0;
}

QVariantList USB3Entreprise::raidHDDStatuses(quint32 volume) const
{
    const RAIDInfo* record = recordAt(volume);
    return record ? record->hddStatuses() : QVariantList();
}

// --- Alerts ---

void USB3Entreprise::updateAlerts(bool full)
{
    if (full) {
        sendCommand(QStringLiteral("Command_GetDeviceAlertState"));
        sendCommand(QStringLiteral("Command_GetAlertList"));
    }
    sendCommand(QStringLiteral("Command_GetAlertStatus"));
}

void USB3Entreprise::setAlertsEnabled(bool on)
{
    if (on != mAlertsEnabled) {
        mAlertsEnabled = on;
        sendCommand(QStringLiteral("Command_SetDeviceAlertState"), { on ? QStringLiteral("yes") : QStringLiteral("no") });
    }
    emit alertsEnabledChanged();
}

void USB3Entreprise::Command_GetDeviceAlertState_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    setAlertsEnabled(arguments.at(0) == QLatin1String("yes"));
}

void USB3Entreprise::Command_SetDeviceAlertState_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    const bool on = arguments.at(0) == QLatin1String("yes");
    if (on != mAlertsEnabled) {
        mAlertsEnabled = on;
        emit alertsEnabledChanged();
    }
    if (on) {
        updateAlerts(false);
        updateRAIDInfo(true);
    }
}

void USB3Entreprise::setTemperatureAlertStatus(int status)
{
    mTempAlertStatus = status;
    emit temperatureAlertStatusChanged();
}

void USB3Entreprise::setFanAlertStatus(int status)
{
    mFanAlertStatus = status;
    emit fanAlertStatusChanged();
}

void USB3Entreprise::Command_GetAlertList_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    if (intValue(arguments.at(0)) != 0) {
        ZVTrace("GetAlertList failed");
        return;
    }
    // -1 for a kind the drive does not watch.
    setTemperatureAlertStatus(-1);
    setFanAlertStatus(-1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const int kind = intValue(arguments.at(i));
        if (kind == 0)
            setTemperatureAlertStatus(0);
        else if (kind == 1)
            setFanAlertStatus(0);
    }
    updateEmails();
}

void USB3Entreprise::Command_GetAlertStatus_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    if (intValue(arguments.at(0)) != 0) {
        ZVTrace("GetAlertStatus failed");
        return;
    }
    if (mTempAlertStatus != -1)
        setTemperatureAlertStatus(0);
    if (mFanAlertStatus != -1)
        setFanAlertStatus(0);
    bool temperatureRaised = false;
    bool fanRaised = false;
    // Element 1 (the number of raised alerts) is not read; the raised kinds follow it.
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        switch (intValue(arguments.at(i))) {
        case 0:
            if (mTempAlertStatus != -1) {
                setTemperatureAlertStatus(1);
                temperatureRaised = true;
            }
            break;
        case 1:
            if (mFanAlertStatus != -1) {
                setFanAlertStatus(1);
                fanRaised = true;
            }
            break;
        case 2:
            updateRAIDInfo(false);
            break;
        default:
            break;
        }
    }
    if (!temperatureRaised && mTempAlertStatus != -1)
        setTemperatureAlertStatus(0);
    if (!fanRaised && mFanAlertStatus != -1)
        setFanAlertStatus(0);
    updateRAIDInfo(false);
}

// --- E-mail settings, one request at a time ---

void USB3Entreprise::updateEmails()
{
    mUpdatingEmails = true;
    mCurrentEmailIdx = 0;
    // Five slots, however often the reading runs.
    while (mEmails.size() < kEmailSlots)
        mEmails.append(QStringLiteral(""));
    sendCommand(QStringLiteral("Command_GetEmailAddress"), { QStringLiteral("0") });
}

void USB3Entreprise::Command_GetEmailAddress_Result(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return;
    const int slot = intValue(arguments.at(0));
    if (slot < 0 || slot >= mEmails.size())
        return;
    mEmails[slot] = arguments.at(1);
    emit emailsChanged();
    // The next slot follows the one asked last, not the one in the reply.
    if (mUpdatingEmails && mCurrentEmailIdx < kEmailSlots - 1) {
        ++mCurrentEmailIdx;
        sendCommand(QStringLiteral("Command_GetEmailAddress"), { decimal(mCurrentEmailIdx) });
    } else {
        sendCommand(QStringLiteral("Command_GetMailSubject"));
    }
}

void USB3Entreprise::Command_GetMailSubject_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    // An empty subject shows a default made from the drive's name; the drive is not told.
    mEmailSubject = arguments.at(0).isEmpty() ? tr("%1 notification").arg(name()) : arguments.at(0);
    emit emailSubjectChanged();
    if (mUpdatingEmails) {
        mUpdatingEmails = false;
        updateNotifications();
    }
}

void USB3Entreprise::updateNotifications()
{
    mUpdatingNotifs = true;
    mCurrentNotifIdx = 0;
    sendCommand(QStringLiteral("Command_GetMailNotification"), { notificationIDs().at(0) });
}

void USB3Entreprise::Command_GetMailNotification_Result(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return;
    // Keyed by the id as the drive echoes it.
    mNotifications.insert(arguments.at(0), intValue(arguments.at(1)) == 1);
    emit notificationsChanged();
    if (mUpdatingNotifs && mCurrentNotifIdx < quint32(notificationIDs().size() - 1)) {
        ++mCurrentNotifIdx;
        sendCommand(QStringLiteral("Command_GetMailNotification"), { notificationIDs().at(qsizetype(mCurrentNotifIdx)) });
    } else {
        mUpdatingNotifs = false;
        initLEDSupport();
    }
}

void USB3Entreprise::setEmailAtIndex(const QString& address, int slot)
{
    if (slot < 0 || slot >= kEmailSlots) {
        ZVTrace("setEmailAtIndex: no e-mail slot %d", slot);
        return;
    }
    sendCommand(QStringLiteral("Command_SetEmailAddress"), { decimal(slot), address.isNull() ? QStringLiteral("") : address });
}

QString USB3Entreprise::emailAtIndex(int slot) const
{
    return slot >= 0 && slot < mEmails.size() ? mEmails.at(slot) : QString();
}

void USB3Entreprise::setEmailSubject(const QString& subject)
{
    // An absent subject never equals the stored one, nor does anything equal an absent one.
    const bool same = !subject.isNull() && !mEmailSubject.isNull() && subject == mEmailSubject;
    if (!same) {
        const QString stored = subject.isNull() ? QStringLiteral("") : subject;
        sendCommand(QStringLiteral("Command_SetMailSubject"), { stored });
        mEmailSubject = stored;
    }
    emit emailSubjectChanged();
}

void USB3Entreprise::setNotificationToState(int switchIndex, bool on)
{
    if (switchIndex < 0 || switchIndex >= notificationIDs().size()) {
        ZVTrace("setNotificationToState: no mail switch %d", switchIndex);
        return;
    }
    const QString& id = notificationIDs().at(switchIndex);
    sendCommand(QStringLiteral("Command_SetMailNotification"), { id, on ? QStringLiteral("1") : QStringLiteral("0") });
    mNotifications.insert(id, on);
}

bool USB3Entreprise::notificationState(int switchIndex) const
{
    if (switchIndex < 0 || switchIndex >= notificationIDs().size())
        return false;
    return mNotifications.value(notificationIDs().at(switchIndex)).toBool();
}

// --- Front LED ---

void USB3Entreprise::initLEDSupport() { sendCommand(QStringLiteral("Command_LEDSupported")); }

void USB3Entreprise::Command_LEDSupported_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    const int code = intValue(arguments.at(0));
    if (code == 1)
        return;
    mHasLEDSupport = code == 0;
    emit hasLEDSupportChanged();
    if (mHasLEDSupport)
        sendCommand(QStringLiteral("Command_GetLEDStatus"));
}

void USB3Entreprise::Command_GetLEDStatus_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    mLEDStatus = intValue(arguments.at(0)) != 0;
    emit LEDStatusChanged();
}

void USB3Entreprise::setLEDStatus(bool on)
{
    sendCommand(QStringLiteral("Command_SetLEDStatus"), { on ? QStringLiteral("1") : QStringLiteral("0") });
    mLEDStatus = on;
    emit LEDStatusChanged();
}

void USB3Entreprise::Command_SetLEDStatus_Result(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    // The drive did not take the last switch: the stored value turns back.
    if (intValue(arguments.at(0)) != 0) {
        mLEDStatus = !mLEDStatus;
        emit LEDStatusChanged();
    }
}
