/*
 * Builds new pictures by painting over a premultiplied ARGB copy: a translucent placeholder, a
 * grey veil or a half-size badge. Converting first keeps the caller's image untouched and gives
 * the painter an alpha channel to blend with. Null images are handled before a painter is opened,
 * since QPainter cannot paint on one.
 */
#include "ZVImageAdditions.h"

#include "platform/SystemRoot.h"

#include <QPainter>

namespace {

QImage premultipliedCopy(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QImage ZVAddQuestionMarkToImage(const QImage& image)
{
    const QImage notFound(QString::fromStdString(
        platform::systemPath("/System/Library/CoreServices/Dock.app/Contents/Resources/notfound.png")));
    if (image.isNull())
        return premultipliedCopy(notFound);
    QImage result = premultipliedCopy(image);
    if (!notFound.isNull()) {
        QPainter painter(&result);
        painter.setOpacity(0.75);
        painter.drawImage(QRectF(result.rect()), notFound);
    }
    return result;
}

QImage ZVDisableImage(const QImage& image)
{
    QImage result = premultipliedCopy(image);
    if (result.isNull())
        return result;
    QPainter painter(&result);
    // SourceAtop keeps the alpha of the copy, so clear pixels stay clear and only the drawn shape
    // turns grey. Opaque black, for example, becomes 0.75 * 0.5 = 0.375 grey.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(result.rect(), QColor::fromRgbF(0.75f, 0.75f, 0.75f, 0.5f));
    return result;
}

QImage ZVBadgeImage(const QImage& image, const QImage& badge, int position)
{
    if (image.isNull())
        return QImage();
    QImage result = premultipliedCopy(image);
    if (badge.isNull())
        return result;
    const qreal W = result.width(), H = result.height();
    const qreal w = W / 2, h = H / 2;
    // Positions in coordinates whose y grows upwards from the bottom edge.
    qreal x = 0, y = 0;
    switch (position) {
    case 0: x = (W - w) / 2; y = (H - h) / 2; break;
    case 1: x = (W - w) / 2; y = H - h; break;
    case 2: x = 0; y = H - h; break;
    case 3: x = W - w; y = H - h; break;
    case 4: x = 0; y = (H - h) / 2; break;
    case 5: x = (W - w) / 2; y = 0; break;
    case 6: x = 0; y = 0; break;
    case 7: x = W - w; y = 0; break;
    case 8: x = W - w; y = (H - h) / 2; break;
    default: break;
    }
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Turns the upward y into the painter's downward one: for a 100 pixel high image at position
    // 1, h and y are 50, so the top is 100 - 50 - 50 = 0.
    painter.drawImage(QRectF(x, H - y - h, w, h), badge);
    return result;
}
