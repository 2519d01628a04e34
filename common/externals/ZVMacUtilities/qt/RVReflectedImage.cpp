/*
 * Draws the source upside down into a transparent image of the same size, fading from half opacity
 * at the top to nothing at the given fraction of the height.
 */
#include "RVReflectedImage.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

QImage reflectedImage(const QImage& source, float amountReflected)
{
    if (source.isNull())
        return QImage();
    const qreal fraction = std::clamp(static_cast<qreal>(amountReflected), 0.0, 1.0);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    const qreal bandHeight = source.height() * fraction;
    if (bandHeight <= 0)
        return result;

    QPainter painter(&result);
    QLinearGradient fade(0, 0, 0, bandHeight);
    fade.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.5));
    fade.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(0, 0, source.width(), bandHeight), fade);
    // SourceIn scales the mirrored picture by the alpha already painted, making the gradient a
    // mask.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(0, 0, source.mirrored(false, true));
    return result;
}
