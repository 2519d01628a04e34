/*
 * Draws the shared parts of a cell with plain functions that keep no state. Callers paint the
 * highlight first, since it fills the background and would cover pictures and text drawn before
 * it.
 */
#include "CellPainting.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace CellPainting {

void drawHighlight(QPainter& painter, const QRectF& frame, qreal lineHeight)
{
    // Reaches one point beyond the left and top and two beyond the right, and ends level with the
    // bottom: a frame of 180 by 132 at (0, 0) gives (-1, -1, 183, 133).
    const QRectF area(frame.x() - 1, frame.y() - 1, frame.width() + 3, frame.height() + 1);
    QLinearGradient gradient(area.topLeft(), area.topRight());
    gradient.setColorAt(0, highlightStart());
    gradient.setColorAt(1, highlightEnd());
    painter.fillRect(area, gradient);
    painter.fillRect(QRectF(area.x(), area.y(), area.width(), lineHeight), highlightLine());
}

void drawPicture(QPainter& painter, const QImage& image, qreal x, qreal bottom)
{
    if (image.isNull())
        return;
    // y grows downwards, so the top is 48 above bottom: a bottom of 51 fills 3 to 51. Pictures
    // that are not square are stretched.
    const QRectF target(x, bottom - 48, 48, 48);
    painter.drawImage(target, image.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void drawLine(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font,
              Qt::Alignment alignment, bool highlighted)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(highlighted ? Qt::white : Qt::black);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, int(alignment | Qt::AlignTop | Qt::TextSingleLine), shown);
    painter.restore();
}

QFont systemFont(bool bold, bool small)
{
    QFont font = QApplication::font();
    // Keeps the ratio of 10 to 12, so a 12 point system font becomes 10 points.
    if (small)
        font.setPointSizeF(font.pointSizeF() * 10.0 / 12.0);
    font.setBold(bold);
    return font;
}

}  // namespace CellPainting
