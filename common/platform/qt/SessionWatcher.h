#pragma once

#include <QObject>

// Notices of the user's login session and of the computer's sleep and power-off.
//
// Signals are emitted on the main thread and connected directly: a receiver does its work
// (sends its commands) before the signal returns. An implementation that holds off sleep or
// power-off for its receivers releases that hold only after the signal has returned. start()
// says whether notices will come at all; without them the program simply goes on.
class SessionWatcher : public QObject {
    Q_OBJECT
public:
    explicit SessionWatcher(QObject* parent = nullptr);
    ~SessionWatcher() override;

    // Starts watching; false when no notices will come (the reason is logged once).
    virtual bool start() = 0;

signals:
    void sessionDidBecomeActive();
    void sessionDidResignActive();
    void willSleep();
    void willPowerOff();
};
