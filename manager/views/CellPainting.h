#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QImage;
class QPainter;

// What the device and user cells share: the selected row's gradient, pictures placed by their
// lower-left corner, and one line of text elided at its end.
namespace CellPainting {

// The highlight's colours: the gradient from left to right and the thin line along its top.
inline QColor highlightStart() { return QColor::fromRgbF(0.34f, 0.60f, 0.89f); }
inline QColor highlightEnd() { return QColor::fromRgbF(0.12f, 0.36f, 0.81f); }
inline QColor highlightLine() { return QColor::fromRgbF(0.23f, 0.48f, 0.85f); }

// Fills (x - 1, y - 1, w + 3, h + 1) of frame with the gradient, then its top lineHeight points
// with the line colour.
void drawHighlight(QPainter& painter, const QRectF& frame, qreal lineHeight);

// image scaled to 48 by 48, its lower-left corner at (x, bottom).
void drawPicture(QPainter& painter, const QImage& image, qreal x, qreal bottom);

// One line of text from the top of rect, aligned (Qt::AlignLeft or Qt::AlignHCenter), elided at
// the end to the rectangle's width, in the cell's text colour.
void drawLine(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font,
              Qt::Alignment alignment, bool highlighted);

// The system font at the regular or the small size, bold or not.
QFont systemFont(bool bold, bool small);

}  // namespace CellPainting
