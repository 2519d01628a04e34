/*
 * Draws the swipe state, with an animation driven by painting itself. A paint in the Swiping state
 * draws one frame, moves the shared counter on and starts the timer if it is idle; the timer's
 * repaint then leads to the next frame. setImageState() is what ends the cycle.
 */
#include "SwipeFingerView.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// At 20 ms a frame, one pass takes 1.4 seconds.
constexpr int kFrames = 70;
// One frame counter shared by every swipe view, as only one swipes at a time.
int sFingerFrame = 0;

}  // namespace

SwipeFingerView::SwipeFingerView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(70, 70);
    mTimer.setInterval(20);
    connect(&mTimer, &QTimer::timeout, this, [this] { repaint(); });
}

void SwipeFingerView::setImageState(int state)
{
    mState = state;
    // Stopped before the repaint, because painting the Swiping state starts the timer again.
    mTimer.stop();
    repaint();
}

void SwipeFingerView::drawSensor(QPainter& painter) const
{
    painter.setPen(QPen(QColor(90, 90, 90), 2));
    painter.setBrush(QColor(200, 200, 205));
    painter.drawRoundedRect(QRectF(10, 28, 50, 14), 5, 5);
}

void SwipeFingerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (mState) {
    case Waiting:
        drawSensor(painter);
        break;
    case Succeeded:
        painter.setPen(QPen(QColor(30, 150, 60), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({ QPointF(16, 36), QPointF(30, 50), QPointF(56, 20) }));
        break;
    case Failed:
        painter.setPen(QPen(QColor(200, 40, 40), 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(18, 18), QPointF(52, 52));
        painter.drawLine(QPointF(52, 18), QPointF(18, 52));
        break;
    case Swiping:
    {
        drawSensor(painter);
        if (sFingerFrame >= kFrames)
            sFingerFrame = 0;
        // The finger's top edge runs from -20 at frame 0 to 49 at frame 69, so it enters from
        // above the view and slides down over the sensor.
        const qreal top = sFingerFrame - 20.0;
        painter.setPen(QPen(QColor(150, 110, 90), 1));
        painter.setBrush(QColor(240, 200, 170, 220));
        painter.drawRoundedRect(QRectF(22, top, 26, 40), 12, 12);
        ++sFingerFrame;
        if (!mTimer.isActive())
            mTimer.start();
        break;
    }
    default:
        break;
    }
}
