#pragma once

#include <QImage>

// The reflection shown under a drive's picture: an image of the source's size holding the
// source upside down, seen through a band at the top of height amountReflected * the source's
// height that fades from opacity 0.5 at the top edge to clear; below the band it is transparent.
// Null for a null source; amountReflected is clamped to 0..1.
QImage reflectedImage(const QImage& source, float amountReflected);
