#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QTimer;

// The status icon's blink sequence, by image names.
//
// start(second) shows the second image at once, then on each tick of the interval (0.3 s unless
// told otherwise) the resting image and the second image in turn, and after the fifth tick the
// resting image again: second, resting, second, resting, second, resting. A start while a sequence
// runs only replaces the second image. imageShown is emitted for every image put on the icon.
class StatusIconBlinker : public QObject {
    Q_OBJECT
public:
    explicit StatusIconBlinker(QObject* parent = nullptr);

    void setInterval(std::chrono::milliseconds interval);
    // Shows name as the resting image (also when a sequence runs, which then ends on it).
    void setRestingImage(const QString& name);
    QString restingImage() const { return mResting; }
    QString secondImage() const { return mSecond; }
    QString shownImage() const { return mShown; }
    bool isBlinking() const { return mIsBlinking; }

    // startBlinkingIconWithSecondImage.
    void start(const QString& secondImage);

signals:
    void imageShown(const QString& name);

private:
    void tick();
    void show(const QString& name);

    QTimer* mTimer = nullptr;
    QString mResting;
    QString mSecond;
    QString mShown;
    int mBlinkCount = 0;
    bool mIsBlinking = false;
};
