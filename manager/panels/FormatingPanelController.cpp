/*
 * Carries out a run as a chain of asynchronous steps: sendStep notes the awaited answer, sends a
 * command and starts the timer, and the result method for that answer sends the next command.
 * After the capabilities answer a worker thread partitions and mounts the disk and reports through
 * calls queued to the main thread. mRunning, mStep and the run number mRun decide whether an
 * answer or report still counts. Success, failure and timeout all meet in endFormatingPanel, which
 * returns the panel to idle.
 */
#include "FormatingPanelController.h"

#include "ui_FormatingView.h"

#include "Controllers/DeviceController.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "Models/User.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "manager/AlertPresenter.h"
#include "manager/PanelIds.h"
#include "manager/StatusItemReload.h"
#include "manager/partitioner/DiskPartitioner.h"
#include "manager/partitioner/ToolWorkers.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/qt/DiskArbitrationSession.h"

#include <QCoreApplication>

#include <limits>

namespace {

const char* const kScheme = "GPTFormat";
const char* const kFileSystem = "Journaled HFS+";
constexpr std::uint64_t kSectorBytes = 512;

}  // namespace

FormatingPanelController::FormatingPanelController(DeviceController* controller, QObject* parent)
    : PanelController(controller, PanelIds::kSecurityFormating, parent)
    , mUi(std::make_unique<Ui::FormatingView>())
{
    mUi->setupUi(view());
    mUi->spinningWheel->hide();
    // Single shot, and started anew by each sendStep, so the limit applies to one answer and not
    // to the whole run.
    mAnswerTimer.setSingleShot(true);
    connect(&mAnswerTimer, &QTimer::timeout, this, &FormatingPanelController::answerTimedOut);
    connect(this, &FormatingPanelController::mProgressMessageChanged, this, [this] {
        if (view())
            mUi->mProgressLabel->setText(mMessage);
    });
}

FormatingPanelController::~FormatingPanelController() = default;

void FormatingPanelController::setToolTimeLimits(std::chrono::milliseconds partitioning, std::chrono::milliseconds mounting)
{
    mPartitioningLimit = partitioning;
    mMountingLimit = mounting;
}

QProgressBar* FormatingPanelController::progressBar() const { return mUi->mProgressBar; }
QProgressBar* FormatingPanelController::spinningWheel() const { return mUi->spinningWheel; }
QLabel* FormatingPanelController::progressLabel() const { return mUi->mProgressLabel; }

void FormatingPanelController::setMProgressMessage(const QString& message)
{
    if (message == mMessage)
        return;
    mMessage = message;
    emit mProgressMessageChanged();
}

void FormatingPanelController::setMNewAdmin(User* admin)
{
    // storeAdmin may delete the former user, so callers cannot swap it mid-run. The run itself
    // calls storeAdmin directly to get past this test.
    if (!mRunning)
        storeAdmin(admin);
}

void FormatingPanelController::storeAdmin(User* admin)
{
    if (admin == mAdmin)
        return;
    // Only a user the panel has adopted is deleted; one with another parent belongs to that
    // parent. deleteLater keeps the object alive until control is back in the event loop, for
    // callers still using it.
    if (mAdmin && mAdmin->parent() == this)
        mAdmin->deleteLater();
    mAdmin = admin;
    if (admin && !admin->parent())
        admin->setParent(this);
}

// Null without a controller, without a device, or when the device is of a kind without encryption.
// It is looked up afresh each time because the device can change or go during a run.
EncryptionCapableDevice* FormatingPanelController::encryptedDevice() const
{
    Device* device = mDeviceController() ? mDeviceController()->mDevice() : nullptr;
    return qobject_cast<EncryptionCapableDevice*>(device);
}

void FormatingPanelController::beginFormatingProcess()
{
    EncryptionCapableDevice* drive = encryptedDevice();
    // mWorkerBusy can outlast mRunning: simulateEnd during partitioning ends the run while its
    // worker goes on. Refusing a new run until that worker reports keeps two workers off the same
    // disk.
    if (mRunning || mWorkerBusy || !drive || !mAdmin) {
        ZVTrace("Formating panel: no run started");
        return;
    }
    mRunning = true;
    // Worker reports carry this number, so those of an earlier run can be told apart and dropped.
    ++mRun;
    mUi->spinningWheel->show();
    drive->setIsFormating(true);

    // Each run makes its forwarder under the same name, so the former one is released first.
    releaseForwarder();
    createForwarder(QString::fromLatin1(kForwarderName));

    // Copies for the later commands: mAdmin can become null mid-run when the drive's user is
    // deleted, yet Unlock still needs the id and password.
    mLogin = mAdmin->mName();
    mPassword.assign(mAdmin->mPassword());
    const bool disabling = drive->securityIsEnabled();
    // Must come before mAdminId is read, since Unlock logs in with that id.
    if (!disabling)
        mAdmin->setUserId(1);
    mAdminId = mAdmin->userId();

    // One session per run; the previous one goes together with its callback.
    delete mSession;
    mSession = new DiskArbitrationSession(this);
    mSession->registerDiskPeekCallback([this](const QString& bsdName) { return claimsDisk(bsdName); });

    mUi->mProgressBar->setMinimum(0);
    mUi->mProgressBar->setValue(1);
    setMProgressMessage(QString());
    if (disabling) {
        // The maximum is one lower than in the other branch because one DisableEncryption answer
        // stands in place of the AddUser and Unlock answers.
        mUi->mProgressBar->setMaximum(7);
        sendStep(Step::Disabling, QStringLiteral("Command_DisableEncryption"),
            { QString::number(mAdminId), mPassword.text() }, QStringLiteral("Disabling encryption..."));
    } else {
        mUi->mProgressBar->setMaximum(8);
        sendStep(Step::AddingUser, QStringLiteral("Command_AddUser"),
            { mLogin, mPassword.text(), QStringLiteral("1"), QStringLiteral("0"), mPassword.text() },
            QStringLiteral("Enabling encryption..."));
    }
}

void FormatingPanelController::sendStep(Step next, const QString& command, const QStringList& arguments, const QString& message)
{
    // Noted before the command goes out, so that expects() admits the answer however soon it
    // arrives.
    mStep = next;
    sendToDevice(command, arguments);
    setMProgressMessage(message);
    mAnswerTimer.start(mAnswerTimeout);
}

void FormatingPanelController::step()
{
    mUi->mProgressBar->setValue(mUi->mProgressBar->value() + 1);
}

// Ends the run after raising the alert. The alert takes its window from this panel's view first,
// because endFormatingPanel goes on to show another panel.
void FormatingPanelController::failRun(const char* trace, const QString& reason)
{
    ZVTrace("%s", trace);
    AlertRequest alert;
    alert.messageText = tr("Formatting Failed");
    alert.informativeText = reason;
    alert.window = view() ? view()->window() : nullptr;
    AlertPresenter::current().present(alert, [](int) {});
    endFormatingPanel();
}

void FormatingPanelController::answerTimedOut()
{
    // While partitioning, no drive answer is awaited and the worker's own time limits apply.
    if (!mRunning || mStep == Step::Partitioning)
        return;
    // mMessage still holds the text of the step that was waiting, so the alert names it.
    failRun("Formating panel: the drive did not answer.",
        tr("The drive did not answer (%1). Please disconnect and reconnect it, then try again.").arg(mMessage));
}

void FormatingPanelController::Command_AddUser_Result(const QStringList& arguments)
{
    if (!expects(Step::AddingUser))
        return;
    ZVLog("Formating panel Add user result : %s", qPrintable(arguments.value(0)));
    // value(0) yields an empty string for an answer without elements, where at(0) would be out of
    // range.
    if (intValue(arguments.value(0)) == 0)
        return failRun("Couldn't add first user.", tr("The first administrator could not be added."));
    // Needs no null test: expects() has just found the encrypted device.
    encryptedDevice()->updateUserList();
    sendStep(Step::Unlocking, QStringLiteral("Command_Unlock"), { QString::number(mAdminId), mPassword.text() },
        QStringLiteral("Unlocking drive..."));
    step();
}

void FormatingPanelController::Command_Unlock_Result(const QStringList& arguments)
{
    if (!expects(Step::Unlocking))
        return;
    ZVLog("Formating panel unlock result : %s", qPrintable(arguments.value(0)));
    if (intValue(arguments.value(0)) == 0)
        return failRun("Couldn't unlock.", tr("The drive could not be unlocked."));
    sendStep(Step::DiskNumber, QStringLiteral("Command_GetDiskNumber"), {}, QStringLiteral("Getting disk number..."));
    step();
}

void FormatingPanelController::Command_DisableEncryption_Result(const QStringList& arguments)
{
    if (!expects(Step::Disabling))
        return;
    const int code = intValue(arguments.value(0));
    ZVLog("Disable encryption result : %i", code);
    if (code == 0)
        return failRun("Error in disabling encryption.", tr("The encryption could not be disabled."));
    // The administrator has served its purpose once the encryption is off; an adopted user is
    // deleted here, while the drive's own is merely let go.
    storeAdmin(nullptr);
    // endFormatingPanel reads this flag to choose the panel, so a failure in a later step still
    // leads to the security-disabled panel.
    encryptedDevice()->setSecurityIsEnabled(false);
    sendStep(Step::DiskNumber, QStringLiteral("Command_GetDiskNumber"), {}, QStringLiteral("Getting disk number..."));
    step();
}

void FormatingPanelController::Command_GetDiskNumber_Result(const QStringList& arguments)
{
    if (!expects(Step::DiskNumber))
        return;
    const int number = intValue(arguments.value(0));
    // Zero is refused along with negative numbers, so a run never goes on to partition disk0.
    if (number <= 0)
        return failRun("Couldn't get disk number.", tr("The drive's disk could not be found."));
    ZVLog("did get disk number %d", number);
    // An answer of 4 gives "disk4". claimsDisk compares against this name and startWorker copies
    // it, so it must be set before either matters.
    mDeviceController()->mDevice()->setBSDName(QStringLiteral("disk%1").arg(number));
    sendStep(Step::DeviceSize, QStringLiteral("Command_GetDeviceSize"), {}, QStringLiteral("Getting device size..."));
    step();
}

void FormatingPanelController::Command_GetDeviceSize_Result(const QStringList& arguments)
{
    if (!expects(Step::DeviceSize))
        return;
    ZVLog("Formating panel size result : %s", qPrintable(arguments.value(0)));
    const long long size = longLongValue(arguments.value(0));
    // The size is checked and traced but not kept; the partition sizes come from the capabilities
    // answer.
    if (size == 0)
        return failRun("Couldn't get device size.", tr("The drive's size could not be read."));
    ZVTrace("did get device size %lld", size);
    sendStep(Step::Mode, QStringLiteral("Command_GetCapabilities"), {}, QStringLiteral("Getting mode..."));
    step();
}

void FormatingPanelController::Command_GetCapabilities_Result(const QStringList& arguments)
{
    if (!expects(Step::Mode))
        return;
    ZVLog("Formating panel capabilities result : %s", qPrintable(arguments.value(0)));
    // A short answer is no failure: the empty size list means one volume over the whole disk. The
    // test also guards the at(1) below.
    if (arguments.size() < 2) {
        ZVTrace("Couldn't get capabilities! Formating with only one partition");
        return startWorker({});
    }
    const int mode = intValue(arguments.at(1));
    ZVTrace("RAID mode selected: %d\n", mode);
    std::vector<std::uint64_t> sizes = dualVolumeSizes(arguments);
    ZVTrace(sizes.empty() ? "Dual Raid Mode NOT selected" : "Dual Raid Mode selected");
    startWorker(std::move(sizes));
}

// All or nothing: one unusable count gives an empty list, even after the other was accepted. With
// "11" at index 1, 1000 at 4 and 2000 at 6 the result is 512000 and 1024000 bytes. Seven elements
// are needed because index 6 is read.
std::vector<std::uint64_t> FormatingPanelController::dualVolumeSizes(const QStringList& capabilities)
{
    if (capabilities.size() < 7 || intValue(capabilities.at(1)) != 11)
        return {};
    std::vector<std::uint64_t> sizes;
    for (const int element : { 4, 6 }) {
        const long long sectors = longLongValue(capabilities.at(element));
        // Dividing the limit instead of multiplying the count finds an overflow before it happens;
        // a wrapped product would pass as a small, valid size.
        if (sectors <= 0 || static_cast<std::uint64_t>(sectors) > std::numeric_limits<std::uint64_t>::max() / kSectorBytes)
            return {};
        sizes.push_back(static_cast<std::uint64_t>(sectors) * kSectorBytes);
    }
    return sizes;
}

void FormatingPanelController::startWorker(std::vector<std::uint64_t> sizes)
{
    // The drive's last answer is in; a timer left running would measure nothing from here on.
    mAnswerTimer.stop();
    mStep = Step::Partitioning;
    const Device* device = mDeviceController()->mDevice();
    FormatJob job;
    job.bsdName = device->BSDName();
    // Skips the four letters of "disk": "disk4" gives 4.
    job.diskNumber = intValue(job.bsdName.mid(4));
    job.volumeName = device->name();
    job.sizes = std::move(sizes);
    job.partitioningLimit = mPartitioningLimit;
    job.mountingLimit = mMountingLimit;
    setMProgressMessage(QStringLiteral("Formating..."));
    mWorkerBusy = true;
    // The job is moved and the run number copied into the call, so the worker reads no member. It
    // only passes the QPointer on and must not look through it, because the panel may be deleted
    // meanwhile on the main thread.
    ToolWorkers::shared().start([job = std::move(job), panel = QPointer<FormatingPanelController>(this), run = mRun](
                                    const platform::ToolStop& stop) { runWorker(job, panel, run, stop); });
}

namespace {

// Calls call with the panel on the main thread later, when the panel still exists then.
template<typename Call>
void postToPanel(const QPointer<FormatingPanelController>& panel, Call call)
{
    // The application object serves as receiver because it lives on the main thread and does not
    // depend on the panel. The QPointer is tested there too, where the panel is deleted, so it
    // cannot vanish between test and call. Without an application the call is dropped.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, [panel, call = std::move(call)] {
            if (panel)
                call(panel.data());
        }, Qt::QueuedConnection);
    }
}

}  // namespace

// The worker thread: only the job's copies, the tools and queued calls back to the panel.
void FormatingPanelController::runWorker(const FormatJob& job, const QPointer<FormatingPanelController>& panel, unsigned run,
    const platform::ToolStop& stop)
{
    // Each way out of the worker calls this once; without it mWorkerBusy would stay set and block
    // every later run.
    const auto end = [&](WorkerEnd how) { postToPanel(panel, [run, how](FormatingPanelController* to) { to->workerEnded(run, how); }); };
    DiskPartitioner partitioner(job.diskNumber, kScheme);
    const std::string name = job.volumeName.toStdString();
    if (job.sizes.empty()) {
        partitioner.addPartition(name, kFileSystem, 0);
    } else {
        // Two volumes get numbered names: "Data" becomes "Data0" and "Data1".
        for (size_t i = 0; i < job.sizes.size(); ++i)
            partitioner.addPartition(name + std::to_string(i), kFileSystem, job.sizes[i]);
    }
    bool cutShort = false;
    const bool failed = partitioner.execute(job.partitioningLimit, &stop, &cutShort) != 0;
    // Tested before the result is reported, so that a stop or an expired limit does not show up as
    // a partitioning error. The stop flag tells the two apart.
    if (cutShort)
        return end(stop.isStopped() ? WorkerEnd::Stopped : WorkerEnd::PartitioningCutShort);
    const bool twoVolumes = !job.sizes.empty();
    // Posted even after a failure, and mounting is tried all the same. Queued calls to one
    // receiver keep their order, so this arrives before the worker's end.
    postToPanel(panel, [run, failed, twoVolumes](FormatingPanelController* to) { to->partitioningDone(run, failed, twoVolumes); });

    const std::string disk = job.bsdName.toStdString();
    const platform::ToolResult mount = platform::runTool(platform::systemPath("/usr/sbin/diskutil"), { "mountDisk", disk },
        platform::ToolErrors::Merged, job.mountingLimit, &stop);
    ZVTrace("diskutil mountDisk %s result : %i", disk.c_str(), mount.status);
    if (mount.stopped)
        return end(WorkerEnd::Stopped);
    // A non-zero mount status is only traced; just a stop or an expired limit changes how the run
    // ends.
    end(mount.timedOut ? WorkerEnd::MountingCutShort : WorkerEnd::Done);
}

void FormatingPanelController::partitioningDone(unsigned run, bool failed, bool twoVolumes)
{
    if (run != mRun || !mRunning)
        return;
    // Only raises the alert. The run goes on until workerEnded, because the worker is still
    // mounting.
    if (failed) {
        AlertRequest alert;
        alert.messageText = tr("Formatting Failed");
        alert.informativeText = twoVolumes
            ? tr("Please try to format using disk utility. If the problem persists, check your cables, change the connection type and try again.")
            : tr("Please try to format using disk utility. If the problem persists, change the connection type and try again.");
        alert.window = view() ? view()->window() : nullptr;
        AlertPresenter::current().present(alert, [](int) {});
    }
    step();
}

void FormatingPanelController::workerEnded(unsigned run, WorkerEnd end)
{
    // Cleared even when the run itself is over. If simulateEnd ended run 3, its worker's report
    // for 3 frees the panel here and is then dropped by the next test.
    if (run == mRun)
        mWorkerBusy = false;
    if (run != mRun || !mRunning)
        return;
    switch (end) {
    case WorkerEnd::Done:
    // A stopped worker ends the run without an alert, just like a finished one.
    case WorkerEnd::Stopped:
        return endFormatingPanel();
    case WorkerEnd::PartitioningCutShort:
        return failRun("Formating panel: partitioning did not end in time.",
            tr("Partitioning the drive did not finish in time. Please disconnect and reconnect it, then try again."));
    case WorkerEnd::MountingCutShort:
        return failRun("Formating panel: mounting did not end in time.",
            tr("Mounting the drive's volumes did not finish in time. Please disconnect and reconnect it, then try again."));
    }
}

void FormatingPanelController::simulateEnd()
{
    endFormatingPanel();
}

bool FormatingPanelController::claimsDisk(const QString& bsdName) const
{
    ZVTrace("Disk Peek : %s", qPrintable(bsdName));
    const Device* device = mDeviceController() ? mDeviceController()->mDevice() : nullptr;
    // The names must match exactly: with "disk4" as the drive's name, "disk4s1" or "disk5" is not
    // claimed. A device without a name claims nothing.
    return mRunning && device && !device->BSDName().isEmpty() && device->BSDName() == bsdName;
}

void FormatingPanelController::endFormatingPanel()
{
    if (!mRunning)
        return;
    // Cleared first, so that a second call made during the steps below returns at once and late
    // answers fail expects().
    mRunning = false;
    mStep = Step::Idle;
    mAnswerTimer.stop();
    if (mSession)
        mSession->unregisterDiskPeekCallback();
    mPassword.clear();
    // The password is wiped only in a user the panel owns; the drive's own user keeps it.
    if (mAdmin && mAdmin->parent() == this)
        mAdmin->setMPassword(QString());
    mUi->spinningWheel->hide();
    EncryptionCapableDevice* drive = encryptedDevice();
    // The drive may have gone during the run; the rest of the ending must still take place, only
    // without a flag to clear or a panel to choose.
    if (drive)
        drive->setIsFormating(false);
    sendAppleEventReloadStatusItemMenu();
    if (drive && mDeviceController())
        mDeviceController()->setSecurityPanelWithID(drive->securityIsEnabled() ? PanelIds::kSecurityEnabled : PanelIds::kSecurityDisabled);
    // Sent last, so listeners find the run over and the new panel already requested.
    emit formatingEnded();
}

void FormatingPanelController::sendAppleEventReloadStatusItemMenu()
{
    // The leading :: picks the free function, which this method's own name hides.
    if (mDeviceController())
        ::sendAppleEventReloadStatusItemMenu(mDeviceController()->deviceId());
}
