#pragma once

#include <QTimer>
#include <QWidget>

// The state of one swipe on the fingerprint sensor: 0 the sensor waiting, 1 a good swipe, 2 a
// failed swipe, 3 the sensor with a finger sliding over it (animated at 50 frames a second, 70
// frames a pass, while the state lasts); any other state draws nothing. Main thread only.
class SwipeFingerView : public QWidget {
    Q_OBJECT
public:
    enum State { Waiting = 0, Succeeded = 1, Failed = 2, Swiping = 3 };

    explicit SwipeFingerView(QWidget* parent = nullptr);

    int state() const { return mState; }
    // Stores the state, stops the animation and redraws at once.
    void setImageState(int state);
    bool isAnimating() const { return mTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawSensor(class QPainter& painter) const;

    int mState = Waiting;
    QTimer mTimer;
};
