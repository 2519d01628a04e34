/*
 * Carries a Unix signal from its handler into the Qt event loop through a pipe. The handler writes
 * the signal number as one byte, the notifier wakes readSignal, and that emits signalled before it
 * ends the event loop. The pipe belongs to the whole process, so install fails while another
 * object holds it.
 */
#include "QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

int gPipe[2] = { -1, -1 };

void onSignal(int signalNumber)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = char(signalNumber);
    (void)!write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QObject(parent)
{
}

QuitOnSignal::~QuitOnSignal()
{
    if (!mNotifier)
        return;
    // The handlers go first, so that no later signal writes to a closed descriptor.
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        signal(signalNumber, SIG_DFL);
    delete mNotifier;
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

bool QuitOnSignal::install()
{
    // Non-blocking ends keep the handler from hanging on a full pipe and let the read loop end on
    // an empty one.
    if (mNotifier || gPipe[0] >= 0 || pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    mNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &QuitOnSignal::readSignal);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        sigaction(signalNumber, &action, nullptr);
    return true;
}

void QuitOnSignal::readSignal()
{
    char byte = 0;
    while (read(gPipe[0], &byte, 1) == 1) {
        emit signalled(int(byte));
        // exit(), not quit(): an open window cannot refuse it.
        QCoreApplication::exit(0);
    }
}
