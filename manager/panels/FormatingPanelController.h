#pragma once

#include "Models/SecretText.h"
#include "PanelController.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DiskArbitrationSession;
class EncryptionCapableDevice;
class QLabel;
class QProgressBar;
#include "Models/User.h"

namespace platform {
class ToolStop;
}

namespace Ui {
class FormatingView;
}

// The security panel shown while a drive's encryption is switched on or off, which erases and
// repartitions the drive.
//
// The security panels hand it the run's administrator (setMNewAdmin), show it with the drive
// controller's setSecurityPanelWithID(PanelIds::kSecurityFormating) and call
// beginFormatingProcess(). With encryption off the run adds the administrator as first user (id 1)
// and unlocks with it; with encryption on it disables the encryption with the administrator's id
// and password. Then it asks the disk number, size and mode, and a worker thread partitions the
// drive's disk (one volume, or two in the dual mode) and mounts it. While the run lasts, only the
// drive's own whole disk is claimed when it appears unreadable. Every failure is told in an alert
// naming the step; an answer that does not come within answerTimeout ends the run with an error,
// and so does a disk tool that runs out of its time (partitioning 10 minutes, mounting 60 s).
// The worker runs on a thread of ToolWorkers that nobody waits for: the panel can go mid-run,
// the worker then ends on its own and its results are dropped.
// A run ends once: the formatting flag is cleared, the status item reloads the drive ('XRrd'),
// the administrator's password is dropped and the security panel that fits the drive is shown.
// Main thread only (the worker touches no object of the panel).
class FormatingPanelController : public PanelController {
    Q_OBJECT
    Q_PROPERTY(QString mProgressMessage READ mProgressMessage WRITE setMProgressMessage NOTIFY mProgressMessageChanged)

public:
    static constexpr const char* kForwarderName = "FormatingPanelController_client";

    explicit FormatingPanelController(DeviceController* controller, QObject* parent = nullptr);
    // Returns at once, also while a worker runs (its results are then dropped).
    ~FormatingPanelController() override;

    // The run's administrator. A user without parent becomes the panel's; a drive's user stays
    // the drive's. Ignored while a run lasts.
    void setMNewAdmin(User* admin);
    User* mNewAdmin() const { return mAdmin; }

    // Starts a run; ignored while one lasts or without a drive with encryption or administrator.
    void beginFormatingProcess();
    // Ends the run as if its worker had finished; nothing when no run lasts.
    void simulateEnd();
    bool isRunning() const { return mRunning; }

    // How long the panel waits for each of the drive's answers (two minutes unless set).
    void setAnswerTimeout(std::chrono::milliseconds timeout) { mAnswerTimeout = timeout; }
    // How long the disk tool may partition and mount before it is killed and the run fails (10
    // minutes and 60 s unless set); taken at the start of the worker.
    void setToolTimeLimits(std::chrono::milliseconds partitioning, std::chrono::milliseconds mounting);

    QString mProgressMessage() const { return mMessage; }
    void setMProgressMessage(const QString& message);

    QProgressBar* progressBar() const;
    QProgressBar* spinningWheel() const;
    QLabel* progressLabel() const;
    // The claims of the current run's disk session; null before the first run.
    DiskArbitrationSession* mySession() const { return mSession; }

    // The volume sizes in bytes of a dual-mode ("11") capabilities reply: elements 4 and 6 in
    // 512-byte sectors; empty (one volume) for any other mode, a short reply or unusable counts.
    static std::vector<std::uint64_t> dualVolumeSizes(const QStringList& capabilities);

    Q_INVOKABLE void Command_AddUser_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_Unlock_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_DisableEncryption_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDiskNumber_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDeviceSize_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetCapabilities_Result(const QStringList& arguments);

signals:
    void mProgressMessageChanged();
    // The run ended (successfully or not).
    void formatingEnded();

private:
    enum class Step { Idle, AddingUser, Unlocking, Disabling, DiskNumber, DeviceSize, Mode, Partitioning };

    // What the worker needs, copied on the main thread.
    struct FormatJob {
        int diskNumber = 0;
        QString bsdName;
        QString volumeName;
        std::vector<std::uint64_t> sizes;  // empty: one volume over the whole disk
        std::chrono::milliseconds partitioningLimit;
        std::chrono::milliseconds mountingLimit;
    };
    // How a worker ended.
    enum class WorkerEnd { Done, PartitioningCutShort, MountingCutShort, Stopped };

    void storeAdmin(User* admin);
    EncryptionCapableDevice* encryptedDevice() const;
    bool expects(Step step) const { return mRunning && mStep == step && encryptedDevice(); }
    void sendStep(Step next, const QString& command, const QStringList& arguments, const QString& message);
    void step();
    void failRun(const char* trace, const QString& reason);
    void answerTimedOut();
    bool claimsDisk(const QString& bsdName) const;
    void startWorker(std::vector<std::uint64_t> sizes);
    static void runWorker(const FormatJob& job, const QPointer<FormatingPanelController>& panel, unsigned run,
        const platform::ToolStop& stop);
    void partitioningDone(unsigned run, bool failed, bool twoVolumes);
    void workerEnded(unsigned run, WorkerEnd end);
    void endFormatingPanel();
    void sendAppleEventReloadStatusItemMenu();

    std::unique_ptr<Ui::FormatingView> mUi;
    QString mMessage;
    QPointer<User> mAdmin;
    QString mLogin;
    SecretText mPassword;
    int mAdminId = 0;
    DiskArbitrationSession* mSession = nullptr;
    QTimer mAnswerTimer;
    std::chrono::milliseconds mAnswerTimeout { std::chrono::minutes(2) };
    std::chrono::milliseconds mPartitioningLimit { std::chrono::minutes(10) };
    std::chrono::milliseconds mMountingLimit { std::chrono::seconds(60) };
    Step mStep = Step::Idle;
    bool mRunning = false;
    unsigned mRun = 0;
    bool mWorkerBusy = false;  // a worker of this panel has not yet reported its end
};
