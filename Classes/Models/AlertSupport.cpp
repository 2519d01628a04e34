/*
 * Keeps the alert settings of one drive by sending commands through mSend and turning the replies
 * into stored values and signals. Two request sequences pace the long readings: each stored reply
 * asks its sequence for the next request. The subject request joins them, because its reply ends
 * the address sequence and starts the one for the mail switches. A reply that fails its
 * DeviceReply check changes nothing and moves no sequence on.
 */
#include "AlertSupport.h"

#include "DeviceReply.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

#include <utility>

namespace {

// Sets the number of address requests, the length mEmails is filled to and the range
// setEmailAtIndex() accepts, so the three stay in step.
constexpr int kEmailSlots = 5;

// The number in each format has to cover the highest element its handler reads: the address
// handler reads elements 0 and 1, hence 2.
constexpr ReplyFormat kAlertStateReply { "Command_GetDeviceAlertState_Result", 1 };
constexpr ReplyFormat kSetAlertStateReply { "Command_SetDeviceAlertState_Result", 1 };
constexpr ReplyFormat kAlertListReply { "Command_GetAlertList_Result", 1, ReplyCode::ZeroIsSuccess, "GetAlertList failed" };
constexpr ReplyFormat kAlertStatusReply { "Command_GetAlertStatus_Result", 1, ReplyCode::ZeroIsSuccess,
                                          "GetAlertStatus failed" };
// Slot and address, exactly.
constexpr ReplyFormat kEmailReply { "Command_GetEmailAddress_Result", 2, ReplyCode::None, nullptr, true };
constexpr ReplyFormat kSubjectReply { "Command_GetMailSubject_Result", 1 };
// Switch id and value, exactly.
constexpr ReplyFormat kSwitchReply { "Command_GetMailNotification_Result", 2, ReplyCode::None, nullptr, true };

QString yesOrNo(bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); }

}  // namespace

// The position in the list is the switch number, so reordering it would change which switch
// notificationState(1) reads. The list is built on the first call and lives until the process
// ends, so references to its elements stay valid.
const QStringList& AlertSupport::notificationIDs()
{
    static const QStringList ids = { QStringLiteral("Notif_Temp"), QStringLiteral("Notif_Fan"), QStringLiteral("Notif_Raid") };
    return ids;
}

// The two sequences are built from mSend because send has already been moved from. This relies on
// mSend being declared before them in the class, since members are initialised in declaration
// order.
AlertSupport::AlertSupport(SendDeviceCommand send, std::function<QString()> driveName, QObject* parent)
    : QObject(parent)
    , mSend(std::move(send))
    , mDriveName(std::move(driveName))
    , mEmailReading(mSend)
    , mSwitchReading(mSend)
{
}

AlertSupport::~AlertSupport() = default;

// --- Alerts ---

void AlertSupport::updateAlerts(bool full)
{
    // The list is asked before the status because its reply sets both kinds back to -1 or 0. A
    // status handled earlier would lose its raised values.
    if (full) {
        mSend(QStringLiteral("Command_GetDeviceAlertState"), {});
        mSend(QStringLiteral("Command_GetAlertList"), {});
    }
    mSend(QStringLiteral("Command_GetAlertStatus"), {});
}

void AlertSupport::setAlertsEnabled(bool on)
{
    // The new state is stored before the drive answers; the reply handler corrects it if the drive
    // reports something else.
    if (on != mAlertsEnabled) {
        mAlertsEnabled = on;
        mSend(QStringLiteral("Command_SetDeviceAlertState"), { yesOrNo(on) });
    }
    emit alertsEnabledChanged();
}

void AlertSupport::Command_GetDeviceAlertState_Result(const QStringList& arguments)
{
    if (!DeviceReply(kAlertStateReply, arguments).succeeded())
        return;
    // Going through the setter means a state that differs from the stored one is also sent back to
    // the drive. With the initial false, a reply of "yes" sends "Command_SetDeviceAlertState", and
    // the answer to that starts the status and RAID readings. A reply of "no" sends nothing.
    setAlertsEnabled(arguments.at(0) == QLatin1String("yes"));
}

void AlertSupport::Command_SetDeviceAlertState_Result(const QStringList& arguments)
{
    if (!DeviceReply(kSetAlertStateReply, arguments).succeeded())
        return;
    const bool on = arguments.at(0) == QLatin1String("yes");
    if (on != mAlertsEnabled) {
        mAlertsEnabled = on;
        emit alertsEnabledChanged();
    }
    // Outside the comparison above, because after setAlertsEnabled(true) the flag is already
    // stored and the confirming "yes" is no change, yet the readings must still start.
    if (on) {
        updateAlerts(false);
        emit raidReadingWanted(true);
    }
}

void AlertSupport::setTemperatureAlertStatus(int status)
{
    // Emits for an unchanged value too, so observers can be called several times during one reply.
    mTempAlertStatus = status;
    emit temperatureAlertStatusChanged();
}

void AlertSupport::setFanAlertStatus(int status)
{
    mFanAlertStatus = status;
    emit fanAlertStatusChanged();
}

void AlertSupport::Command_GetAlertList_Result(const QStringList& arguments)
{
    if (!DeviceReply(kAlertListReply, arguments).succeeded())
        return;
    // -1 for a kind the drive does not watch.
    setTemperatureAlertStatus(-1);
    setFanAlertStatus(-1);
    // Element 0 is the reply code, so the kinds start at 1. For example, "0", "1" leaves the
    // temperature at -1 and sets the fan to 0.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const int kind = intValue(arguments.at(i));
        if (kind == 0)
            setTemperatureAlertStatus(0);
        else if (kind == 1)
            setFanAlertStatus(0);
    }
    updateEmails();
}

void AlertSupport::Command_GetAlertStatus_Result(const QStringList& arguments)
{
    if (!DeviceReply(kAlertStatusReply, arguments).succeeded())
        return;
    // Watched kinds go back to normal first, so an alert the drive no longer lists is cleared. A
    // kind at -1 stays there until an alert list names it.
    if (mTempAlertStatus != -1)
        setTemperatureAlertStatus(0);
    if (mFanAlertStatus != -1)
        setFanAlertStatus(0);
    bool temperatureRaised = false;
    bool fanRaised = false;
    // Element 1 (the number of raised alerts) is not read; the raised kinds follow it.
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        // For example, "0", "2", "1", "2" is a success with two raised alerts: kind 1 raises the
        // fan if it is watched, and kind 2 asks for a RAID reading.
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
            emit raidReadingWanted(false);
            break;
        default:
            break;
        }
    }
    if (!temperatureRaised && mTempAlertStatus != -1)
        setTemperatureAlertStatus(0);
    if (!fanRaised && mFanAlertStatus != -1)
        setFanAlertStatus(0);
    // Sent after every successful status reply, whether or not kind 2 was listed.
    emit raidReadingWanted(false);
}

// --- E-mail settings, one request at a time ---

void AlertSupport::updateEmails()
{
    // Five slots, however often the reading runs.
    while (mEmails.size() < kEmailSlots)
        mEmails.append(QStringLiteral(""));
    // Addresses from an earlier reading stay in mEmails until the reply for their slot replaces
    // them, so a new reading does not blank the list.
    QList<RequestSequence::Request> addresses;
    for (int slot = 0; slot < kEmailSlots; ++slot)
        addresses.append({ QStringLiteral("Command_GetEmailAddress"), { QString::number(slot) } });
    mEmailReading.start(addresses);
}

void AlertSupport::Command_GetEmailAddress_Result(const QStringList& arguments)
{
    if (!DeviceReply(kEmailReply, arguments).succeeded())
        return;
    const int slot = intValue(arguments.at(0));
    // mEmails is empty until updateEmails() first runs, so before that every slot is refused here.
    if (slot < 0 || slot >= mEmails.size())
        return;
    mEmails[slot] = arguments.at(1);
    emit emailsChanged();
    // The next slot follows the one asked last, not the one in the reply; after the last slot (or
    // for a reply outside the reading) the subject.
    if (!mEmailReading.sendNext())
        mSend(QStringLiteral("Command_GetMailSubject"), {});
}

void AlertSupport::Command_GetMailSubject_Result(const QStringList& arguments)
{
    if (!DeviceReply(kSubjectReply, arguments).succeeded())
        return;
    // An empty subject shows a default made from the drive's name; the drive is not told.
    mEmailSubject = arguments.at(0).isEmpty() ? tr("%1 notification").arg(mDriveName()) : arguments.at(0);
    emit emailSubjectChanged();
    // The address sequence is finished here and not after its last address, so that isRunning()
    // can still tell a subject reply of the chain from a single one. A single one updates the
    // subject without reading the switches.
    if (mEmailReading.isRunning()) {
        mEmailReading.finish();
        updateNotifications();
    }
}

void AlertSupport::updateNotifications()
{
    QList<RequestSequence::Request> switches;
    for (const QString& id : notificationIDs())
        switches.append({ QStringLiteral("Command_GetMailNotification"), { id } });
    mSwitchReading.start(switches);
}

// A switch counts as on only when its value reads as 1; "0" and "2" are both off. A repeated id
// replaces its earlier value.
void AlertSupport::Command_GetMailNotification_Result(const QStringList& arguments)
{
    if (!DeviceReply(kSwitchReply, arguments).succeeded())
        return;
    // Keyed by the id as the drive echoes it.
    mNotifications.insert(arguments.at(0), intValue(arguments.at(1)) == 1);
    emit notificationsChanged();
    if (!mSwitchReading.sendNext()) {
        mSwitchReading.finish();
        emit readingFinished();
    }
}

void AlertSupport::setEmailAtIndex(const QString& address, int slot)
{
    // Checked against the fixed slot count and not mEmails.size(), so an address can be sent
    // before any reading has filled the list.
    if (slot < 0 || slot >= kEmailSlots) {
        ZVTrace("setEmailAtIndex: no e-mail slot %d", slot);
        return;
    }
    mSend(QStringLiteral("Command_SetEmailAddress"), { QString::number(slot), address.isNull() ? QStringLiteral("") : address });
}

QString AlertSupport::emailAtIndex(int slot) const
{
    // An unused slot that exists gives an empty text that is not null, which keeps it distinct
    // from a slot that is missing.
    return slot >= 0 && slot < mEmails.size() ? mEmails.at(slot) : QString();
}

void AlertSupport::setEmailSubject(const QString& subject)
{
    // An absent subject never equals the stored one, nor does anything equal an absent one.
    const bool same = !subject.isNull() && !mEmailSubject.isNull() && subject == mEmailSubject;
    // Before any subject is known the stored one is null, so setting "" is sent and stored. A
    // second "" then equals it and sends nothing, while a null subject is sent on every call.
    if (!same) {
        const QString stored = subject.isNull() ? QStringLiteral("") : subject;
        mSend(QStringLiteral("Command_SetMailSubject"), { stored });
        mEmailSubject = stored;
    }
    emit emailSubjectChanged();
}

void AlertSupport::setNotificationToState(int switchIndex, bool on)
{
    if (switchIndex < 0 || switchIndex >= notificationIDs().size()) {
        ZVTrace("setNotificationToState: no mail switch %d", switchIndex);
        return;
    }
    const QString& id = notificationIDs().at(switchIndex);
    mSend(QStringLiteral("Command_SetMailNotification"), { id, on ? QStringLiteral("1") : QStringLiteral("0") });
    // Stored without waiting for the drive and without notificationsChanged(), which is emitted
    // only for a switch reply.
    mNotifications.insert(id, on);
}

bool AlertSupport::notificationState(int switchIndex) const
{
    if (switchIndex < 0 || switchIndex >= notificationIDs().size())
        return false;
    // An id with no stored value yields an invalid QVariant, which toBool() turns into false.
    return mNotifications.value(notificationIDs().at(switchIndex)).toBool();
}
