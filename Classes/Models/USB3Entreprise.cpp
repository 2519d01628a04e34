/*
 * Builds a drive from three parts and wires them together. Commands from the parts leave through
 * the drive's sendCommand, and their change signals are passed on as the drive's own. The alert
 * part leads the reading: start() sets it going, and its signals trigger the RAID and LED parts.
 * The per-volume readers look up a record in the RAID part and fall back to zero or an empty list.
 */
#include "USB3Entreprise.h"

USB3Entreprise::USB3Entreprise(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
    // Holds a plain pointer to the drive. Each part given a copy is a child of the drive, so the
    // drive must stay their owner.
    const SendDeviceCommand send = [this](const QString& command, const QStringList& arguments) {
        sendCommand(command, arguments);
    };
    mRAID = new RAIDSupport(send, this);
    // The name is handed over as a function, so the part gets the drive's current name at each
    // call instead of one fixed at construction.
    mAlerts = new AlertSupport(send, [this] { return name(); }, this);
    mFrontLED = new FrontLEDSupport(send, this);

    // The alert reading asks for the RAID reading, and ends with the LED reading.
    connect(mAlerts, &AlertSupport::raidReadingWanted, mRAID, &RAIDSupport::updateRAIDInfo);
    // This link puts the LED reading after the alert reading; without it start() would not lead to
    // readSupport.
    connect(mAlerts, &AlertSupport::readingFinished, mFrontLED, &FrontLEDSupport::readSupport);

    // The parts' keys are the drive's.
    connect(mRAID, &RAIDSupport::canConfigureRAIDChanged, this, &USB3Entreprise::canConfigureRAIDChanged);
    connect(mRAID, &RAIDSupport::hddSlotsCountChanged, this, &USB3Entreprise::hddSlotsCountChanged);
    // RAIDSupport connected its own rebuild to this signal earlier, in its constructor. The
    // drive's raidsChanged therefore goes out before its raidCountChanged.
    connect(mRAID, &RAIDSupport::raidCountChanged, this, &USB3Entreprise::raidCountChanged);
    connect(mRAID, &RAIDSupport::usedHDDSlotsCountChanged, this, &USB3Entreprise::usedHDDSlotsCountChanged);
    connect(mRAID, &RAIDSupport::usedHDDSlotsChanged, this, &USB3Entreprise::usedHDDSlotsChanged);
    connect(mRAID, &RAIDSupport::raidsChanged, this, &USB3Entreprise::raidsChanged);
    connect(mAlerts, &AlertSupport::alertsEnabledChanged, this, &USB3Entreprise::alertsEnabledChanged);
    connect(mAlerts, &AlertSupport::temperatureAlertStatusChanged, this, &USB3Entreprise::temperatureAlertStatusChanged);
    connect(mAlerts, &AlertSupport::fanAlertStatusChanged, this, &USB3Entreprise::fanAlertStatusChanged);
    connect(mAlerts, &AlertSupport::emailsChanged, this, &USB3Entreprise::emailsChanged);
    connect(mAlerts, &AlertSupport::emailSubjectChanged, this, &USB3Entreprise::emailSubjectChanged);
    connect(mAlerts, &AlertSupport::notificationsChanged, this, &USB3Entreprise::notificationsChanged);
    connect(mFrontLED, &FrontLEDSupport::hasLEDSupportChanged, this, &USB3Entreprise::hasLEDSupportChanged);
    connect(mFrontLED, &FrontLEDSupport::LEDStatusChanged, this, &USB3Entreprise::LEDStatusChanged);
}

USB3Entreprise::~USB3Entreprise() = default;

void USB3Entreprise::start()
{
    Device::start();
    // The RAID part is not asked directly here; its reading begins when the alert part emits
    // raidReadingWanted.
    updateAlerts(true);
}

int USB3Entreprise::raidStatus(quint32 volume) const
{
    const RAIDInfo* record = mRAID->recordAt(volume);
    // Zero is also what a new record holds before its first status reply, so a caller that must
    // tell the two apart has to check the volume against raids().
    return record ? record->status() : 0;
}

RAIDGUID USB3Entreprise::raidGUID(quint32 volume) const
{
    const RAIDInfo* record = mRAID->recordAt(volume);
    // The default identifier has both halves zero.
    return record ? record->GUID() : RAIDGUID();
}

quint32 USB3Entreprise::raidChunkSize(quint32 volume) const
{
    const RAIDInfo* record = mRAID->recordAt(volume);
    return record ? record->chunkSize() : 0;
}

quint64 USB3Entreprise::raidChunksCount(quint32 volume) const
{
    const RAIDInfo* record = mRAID->recordAt(volume);
    return record ? record->chunksCount() : 0;
}

int USB3Entreprise::raidHDDCount(quint32 volume) const
{
    const RAIDInfo* record = mRAID->recordAt(volume);
    return record ? record->hddCount() : 0;
}

QVariantList USB3Entreprise::raidHDDStatuses(quint32 volume) const
{
    const RAIDInfo* record = mRAID->recordAt(volume);
    // An empty list can mean an absent volume, a volume whose disk reply is still to come, or one
    // reported without disks.
    return record ? record->hddStatuses() : QVariantList();
}
