#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>

class QTimer;

// The status item's way to the manager application ("com.zerva.drivestead").
//
// openManager() launches the manager's bundle when no manager receives Apple events yet (a running
// one is left as it is). A launch counts as under way until that manager receives Apple events or
// the retry time has run out; meanwhile no further launch is started, so drives appearing
// together start one manager. sendEventWithDeviceSerial() sends 'KZRc'/'Mgui' with 'XRsn' (serial)
// and 'tabi' (tab index) without waiting for an answer; while the manager is still starting, the
// latest such event is tried again every retry interval until it is handed over or the retry time
// has run out. Failures are not reported. Main thread only.
class ManagerLink : public QObject {
    Q_OBJECT
public:
    explicit ManagerLink(QObject* parent = nullptr);

    void setRetry(std::chrono::milliseconds interval, std::chrono::milliseconds total);

    // True when a manager is bound to its Apple-event socket.
    static bool managerIsRunning();
    // _openKZR.
    void openManager();
    // Asks every manager process of this user in the process list's scope (see ZVRunningProcesses)
    // to quit (SIGTERM); true when at least one was asked.
    static bool quitManager();
    void sendEventWithDeviceSerial(const QString& serial, int tabIndex);

private:
    bool sendPending();

    QTimer* mRetry = nullptr;
    std::chrono::milliseconds mRetryTotal { 10000 };
    QDeadlineTimer mLaunchUnderWay;  // expired while no launch is awaited
    QString mSerial;
    int mTabIndex = 0;
    int mTriesLeft = 0;
    int mMaximumTries = 50;
};
