/*
 * Paints a titled box from two paths, the outline and the title's tab or bar. Setters store a
 * value and ask for a repaint through redraw(); paintEvent then works out the geometry anew from
 * the current size, border width and title, so nothing is cached between paints. The shapes are
 * drawn in a flipped coordinate system, the text in the widget's own.
 */
#include "RoundedBox.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace {

// Rounds coordinates of zero or more to the nearest whole number: 2.4 gives 2, 2.5 gives 3.
qreal near(qreal v)
{
    return std::trunc(v + 0.5);
}

// A line from the current point towards corner, then an arc of radius tangent to that line and to
// the line from corner to toward; ends on the second line.
void addArcToPoint(QPainterPath& path, const QPointF& corner, const QPointF& toward, qreal radius)
{
    const QPointF start = path.currentPosition();
    const QPointF a = start - corner;
    const QPointF b = toward - corner;
    const qreal la = std::hypot(a.x(), a.y());
    const qreal lb = std::hypot(b.x(), b.y());
    // A side without length has no direction to divide by, and a radius of zero has no arc; both
    // give a sharp corner.
    if (la <= 0 || lb <= 0 || radius <= 0) {
        path.lineTo(corner);
        return;
    }
    const QPointF u1 = a / la;
    const QPointF u2 = b / lb;
    const qreal cosine = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const qreal angle = std::acos(cosine);
    // When the two lines coincide or run straight on, no finite arc touches both and the divisions
    // below would break down.
    if (angle < 1e-6 || M_PI - angle < 1e-6) {
        path.lineTo(corner);
        return;
    }
    // The arc touches each line at this distance from the corner. For a right angle and radius 4
    // that is 4 / tan(45°) = 4, with the centre 4 / sin(45°), about 5.66, along the bisector.
    const qreal tangent = radius / std::tan(angle / 2);
    const QPointF t1 = corner + u1 * tangent;
    const QPointF t2 = corner + u2 * tangent;
    QPointF bisector = u1 + u2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = corner + bisector * (radius / std::sin(angle / 2));
    path.lineTo(t1);
    // QPainterPath angles: degrees, counter-clockwise with y growing downwards.
    const auto angleOf = [&](const QPointF& p) {
        return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180 / M_PI;
    };
    const qreal from = angleOf(t1);
    qreal sweep = angleOf(t2) - from;
    // Brings the sweep into the range above -180 up to 180, so the arc takes the short way round:
    // from 170 to -170 is -340, which becomes 20.
    while (sweep > 180)
        sweep -= 360;
    while (sweep <= -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), from, sweep);
}

QColor calibrated(const QColor& colour)
{
    return colour.toRgb();
}

}  // namespace

RoundedBox::RoundedBox(QWidget* parent)
    : QWidget(parent)
{
    setDefaults();
}

void RoundedBox::setDefaults()
{
    mBorderWidth = 2;
    mBorderColor = QColor(Qt::gray);
    mTitleColor = QColor(Qt::white);
    mGradientStartColor = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
    mGradientEndColor = QColor::fromRgbF(0.82f, 0.82f, 0.82f);
    mBackgroundColor = QColor::fromRgbF(0.90f, 0.90f, 0.90f);
    mTitleFont = QApplication::font();
    // Scales with the application font: 12 points there gives a 10 point title.
    mTitleFont.setPointSizeF(mTitleFont.pointSizeF() * 10.0 / 12.0);
    mTitleFont.setBold(true);
    mDrawsFullTitleBar = false;
    mSelected = false;
    mDrawsGradientBackground = true;
}

void RoundedBox::setTitle(const QString& title)
{
    mTitle = title;
    redraw();
}

void RoundedBox::setBorderWidth(qreal width)
{
    mBorderWidth = width;
    redraw();
}

void RoundedBox::setBorderColor(const QColor& colour)
{
    mBorderColor = colour;
    redraw();
}

void RoundedBox::setTitleColor(const QColor& colour)
{
    mTitleColor = colour;
    redraw();
}

void RoundedBox::setGradientStartColor(const QColor& colour)
{
    mGradientStartColor = calibrated(colour);
    if (mDrawsGradientBackground)
        redraw();
}

void RoundedBox::setGradientEndColor(const QColor& colour)
{
    mGradientEndColor = calibrated(colour);
    if (mDrawsGradientBackground)
        redraw();
}

void RoundedBox::setBackgroundColor(const QColor& colour)
{
    mBackgroundColor = colour;
    if (!mDrawsGradientBackground)
        redraw();
}

void RoundedBox::setDrawsFullTitleBar(bool full)
{
    mDrawsFullTitleBar = full;
    redraw();
}

void RoundedBox::setSelected(bool selected)
{
    mSelected = selected;
    redraw();
}

void RoundedBox::setDrawsGradientBackground(bool gradient)
{
    mDrawsGradientBackground = gradient;
    redraw();
}

void RoundedBox::redraw()
{
    // Qt merges pending updates, so several setters called in a row cost one paint.
    update();
}

QRectF RoundedBox::insetBounds() const
{
    // The pen is centred on the outline, so half its width must fit inside the widget. A 200 by
    // 100 box with border 2 gives 1 to 199 across and 1 to 99 up.
    const qreal inset = mBorderWidth / 2;
    const QRectF inner = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    // Made integral: the smallest integer rectangle holding it.
    const qreal left = std::floor(inner.left()), bottom = std::floor(inner.top());
    return QRectF(left, bottom, std::ceil(inner.right()) - left, std::ceil(inner.bottom()) - bottom);
}

QPainterPath RoundedBox::outlinePath() const
{
    const QRectF r = insetBounds();
    const qreal x0 = near(r.x()), x1 = near(r.x() + r.width()), xm = near(r.x() + r.width() / 2);
    const qreal y0 = near(r.y()), y1 = near(r.y() + r.height()), ym = near(r.y() + r.height() / 2);
    QPainterPath path;
    // Starts in the middle of the bottom edge so that every corner, the last one included, has a
    // straight run leading into it. The second point of each call only gives the direction of the
    // next edge.
    path.moveTo(xm, y0);
    addArcToPoint(path, QPointF(x1, y0), QPointF(x1, ym), kCornerRadius);
    addArcToPoint(path, QPointF(x1, y1), QPointF(xm, y1), kCornerRadius);
    addArcToPoint(path, QPointF(x0, y1), QPointF(x0, ym), kCornerRadius);
    addArcToPoint(path, QPointF(x0, y0), QPointF(xm, y0), kCornerRadius);
    path.closeSubpath();
    return path;
}

QRectF RoundedBox::titleRect() const
{
    const QRectF bounds(0, 0, width(), height());
    const qreal pad = mBorderWidth + 4;
    const QSizeF size = QFontMetricsF(mTitleFont).size(Qt::TextSingleLine, mTitle);
    // With y upwards the title hangs from the top edge. In a box 100 high with border 2 and text
    // 14 high, y is 100 - 14 - 4 = 82, so the text spans 82 to 96.
    return QRectF(bounds.x() + pad, bounds.y() + bounds.height() - size.height() - 2 * mBorderWidth,
                  std::min(size.width() + mBorderWidth, bounds.width() - 2 * pad), size.height());
}

QPainterPath RoundedBox::titlePathWithinRect(const QRectF& r, qreal c, const QRectF& t) const
{
    const qreal xl = std::trunc(r.x());
    const qreal yt = std::trunc(r.y() + r.height());
    // Puts as much room below the title as above it. For the 200 by 100 box, r ends at 99.5, so yt
    // is 99; the title's top at 96 leaves 3, and yb is 82 - 3 = 79.
    const qreal yb = std::trunc(t.y() - (yt - (t.y() + t.height())));
    QPainterPath path;
    path.moveTo(xl, yb);
    if (r.width() - t.width() >= 20 && !mDrawsFullTitleBar) {
        // The left margin is counted twice, once for each side: a title 50 wide at x 6 with r at
        // 1.5 gives 1 + 50 + 9 = 60.
        const qreal xr = std::trunc(xl + t.width() + 2 * (t.x() - r.x()));
        addArcToPoint(path, QPointF(xr, yb), QPointF(xr, yt), c);
        path.lineTo(xr, yt);
    } else {
        // The bar rounds its top right corner like the outline; the tab above rounds its lower
        // right corner instead and meets the top edge square.
        path.lineTo(r.x() + r.width(), yb);
        addArcToPoint(path, QPointF(r.x() + r.width(), yt), QPointF(r.x() + r.width() / 2, yt), c);
    }
    addArcToPoint(path, QPointF(xl, yt), QPointF(xl, yb), c);
    path.closeSubpath();
    return path;
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    // Box coordinates have y upwards.
    painter.translate(0, height());
    painter.scale(1, -1);

    const QPainterPath outline = outlinePath();
    if (mDrawsGradientBackground) {
        painter.save();
        // fillRect paints a plain rectangle, so the clip is what keeps the gradient inside the
        // rounded corners.
        painter.setClipPath(outline);
        const QRectF area = outline.boundingRect();
        // bottom() is the larger y, which the flip shows at the top, so the start colour appears
        // at the top of the box.
        QLinearGradient gradient(QPointF(area.left(), area.bottom()), QPointF(area.left(), area.top()));
        gradient.setColorAt(0, mGradientStartColor);
        gradient.setColorAt(1, mGradientEndColor);
        painter.fillRect(area, gradient);
        painter.restore();
    } else {
        painter.fillPath(outline, mBackgroundColor);
    }

    const QRectF title = titleRect();
    // Asks for the active group by name, so the selection colour stays the same in an inactive
    // window.
    const QColor colour = mSelected ? palette().color(QPalette::Active, QPalette::Highlight) : mBorderColor;
    const QRectF r = insetBounds();
    // Filled before the outline is stroked, so the border lies over the tab's edges.
    painter.fillPath(titlePathWithinRect(r.translated(0.5, 0.5), kCornerRadius, title), colour);
    if (mBorderWidth > 0) {
        painter.setPen(QPen(colour, mBorderWidth));
        painter.drawPath(outline);
    }
    // The flip has to end before the text is drawn, or the letters would come out upside down.
    painter.restore();

    painter.setFont(mTitleFont);
    painter.setPen(mTitleColor);
    // Turns the title's rectangle into widget coordinates by hand: y 82 and height 14 in a box 100
    // high give 100 - 82 - 14 = 4.
    const QRectF shown(title.x(), height() - title.y() - title.height(), title.width(), title.height());
    painter.drawText(shown, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(mTitleFont).elidedText(mTitle, Qt::ElideRight, shown.width()));
}
