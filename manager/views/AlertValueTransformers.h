#pragma once

#include <QVariant>

// The alerts panel's transformers: status numbers of an enterprise drive to texts and colours.
// Each reads its input as an integer (a number, or a decimal text read as reply texts are; no
// value reads as 0) and answers a localised text (QString, "" for an unlisted value) or a QColor.
// The registry finds each under its class name. None transforms in reverse.

// RAID disk status: 0 "Not used", 1 "OK", 8 "Synchronizing", 12 "Failing".
struct RAIDDiskStatusValueTransformer {
    static QVariant transformedValue(const QVariant& value);
};

// Temperature alert status: 0 "OK", 1 "Overheating", -1 "N/A".
struct TemperatureAlertStatusValueTransformer {
    static QVariant transformedValue(const QVariant& value);
};

// Fan alert status: 0 "OK", 1 "Fan stopped", -1 "N/A".
struct FanAlertStatusValueTransformer {
    static QVariant transformedValue(const QVariant& value);
};

// Temperature or fan alert status: 0 green, 1 red, -1 gray, any other black.
struct AlertStatusColorValueTransformer {
    static QVariant transformedValue(const QVariant& value);
};

// RAID disk status: 1 green, 0 gray, 8 orange, 12 red, any other the standard text colour.
struct RAIDDiskStatusColorValueTransformer {
    static QVariant transformedValue(const QVariant& value);
};

namespace AlertColors {
// The green of a healthy state: red 0, green 0.5, blue 0, opaque.
QColor healthyGreen();
QColor red();
QColor gray();
QColor orange();
}  // namespace AlertColors
