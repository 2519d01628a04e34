#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the Qt application (so the same quit
// path runs as for the Quit item). One per process; install() once the application exists.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;
    bool install();

signals:
    void signalled(int signalNumber);

private:
    void readSignal();
    QSocketNotifier* mNotifier = nullptr;
};
