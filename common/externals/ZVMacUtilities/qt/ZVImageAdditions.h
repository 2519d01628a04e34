#pragma once

#include <QImage>

// Image helpers. Every function answers a new image (premultiplied ARGB) and leaves its
// arguments as they are; none needs a display.

// A copy of image with the not-found picture
// (<system root>/System/Library/CoreServices/Dock.app/Contents/Resources/notfound.png) drawn over
// its whole area at opacity 0.75. For a null image the picture itself; without the picture an
// unchanged copy.
QImage ZVAddQuestionMarkToImage(const QImage& image);

// A copy of image veiled with white 0.75 at opacity 0.5 only where the image itself is drawn.
QImage ZVDisableImage(const QImage& image);

// A copy of image with badge scaled to half its width and height drawn over it at position:
// 0 centre, 1 top centre, 2 top left, 3 top right, 4 middle left, 5 bottom centre, 6 bottom left,
// 7 bottom right, 8 middle right; any other position bottom left. Null for a null image; an
// unchanged copy for a null badge.
QImage ZVBadgeImage(const QImage& image, const QImage& badge, int position);
