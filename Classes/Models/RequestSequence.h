#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Sends one command to a drive, with its arguments; the reply goes to the drive's handler.
using SendDeviceCommand = std::function<void(const QString& command, const QStringList& arguments)>;

// A chain of requests to a drive sent strictly one at a time: start() sends the first, and the
// reply handler of each calls sendNext(), which sends the following one while the chain runs and
// says whether it did (false: the chain has no request left, or is not running). The chain runs
// from start() until finish(); a reply that arrives while it does not run sends nothing.
// Main thread only.
class RequestSequence {
public:
    struct Request {
        QString command;
        QStringList arguments;
    };

    explicit RequestSequence(SendDeviceCommand send);

    // Runs the chain from its first request (sent at once); an empty list runs nothing.
    void start(QList<Request> requests);
    bool sendNext();
    void finish() { mRunning = false; }
    bool isRunning() const { return mRunning; }

private:
    SendDeviceCommand mSend;
    QList<Request> mRequests;
    qsizetype mCurrent = 0;
    bool mRunning = false;
};
