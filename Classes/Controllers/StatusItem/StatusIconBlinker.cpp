/*
 * Runs a short icon animation by sending image names to the receivers of imageShown. start shows
 * the second image and starts the timer; each tick then picks an image by whether mBlinkCount is
 * odd, until the count reaches four.
 */
#include "StatusIconBlinker.h"

#include <QTimer>

StatusIconBlinker::StatusIconBlinker(QObject* parent)
    : QObject(parent)
    , mTimer(new QTimer(this))
{
    mTimer->setInterval(std::chrono::milliseconds(300));
    connect(mTimer, &QTimer::timeout, this, &StatusIconBlinker::tick);
}

void StatusIconBlinker::setInterval(std::chrono::milliseconds interval)
{
    mTimer->setInterval(interval);
}

void StatusIconBlinker::setRestingImage(const QString& name)
{
    mResting = name;
    show(name);
}

void StatusIconBlinker::start(const QString& secondImage)
{
    mSecond = secondImage;
    // The running sequence keeps its count and shows the new image at its next odd count.
    if (mIsBlinking)
        return;
    mIsBlinking = true;
    mBlinkCount = 0;
    show(mSecond);
    mTimer->start();
}

void StatusIconBlinker::tick()
{
    if (mBlinkCount % 2 == 1)
        show(mSecond);
    else
        show(mResting);
    // Counts 0, 2 and 4 show the resting image, 1 and 3 the second one; at 300 ms the sequence
    // lasts 1.5 seconds.
    if (mBlinkCount == 4) {
        mTimer->stop();
        mIsBlinking = false;
        show(mResting);
    }
    ++mBlinkCount;
}

void StatusIconBlinker::show(const QString& name)
{
    mShown = name;
    emit imageShown(name);
}
