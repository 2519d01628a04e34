/*
 * Turns status numbers into display texts and colours. Each transformer first reduces its input to
 * an integer with integerOf; the text ones then search their own table through textOf, and the
 * colour ones use a switch. Nothing is kept between calls except the constant tables, which hold
 * untranslated source texts.
 */
#include "AlertValueTransformers.h"

#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace {

// The context given here must equal the one in the QT_TRANSLATE_NOOP entries, or the lookup finds
// no translation.
QString tr(const char* text)
{
    return QCoreApplication::translate("AlertValueTransformers", text);
}

// A number as it is, a text read as reply texts are; 0 for no value or another type.
int integerOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    // Texts take this path because QVariant's own toInt would apply its own rules to them instead
    // of those used for reply texts.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return intValue(value.toString());
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    // A type that cannot be converted counts as 0 and so gets whatever the table or switch has for
    // 0, such as "Not used" for a disk.
    return isNumber ? number : 0;
}

struct StatusText {
    int status;
    const char* text;
};

// N is deduced from the table, so adding an entry needs no change here. The first match wins.
// Translation happens at each call, so a translator installed later still takes effect on the
// static tables.
template <size_t N>
QVariant textOf(const QVariant& value, const StatusText (&table)[N])
{
    const int status = integerOf(value);
    for (const StatusText& entry : table) {
        if (entry.status == status)
            return tr(entry.text);
    }
    return QString(QLatin1String(""));
}

}  // namespace

namespace AlertColors {

QColor healthyGreen() { return QColor::fromRgbF(0, 0.5, 0, 1); }
QColor red() { return QColor::fromRgbF(1, 0, 0, 1); }
QColor gray() { return QColor::fromRgbF(0.5, 0.5, 0.5, 1); }
QColor orange() { return QColor::fromRgbF(1, 0.5, 0, 1); }

}  // namespace AlertColors

QVariant RAIDDiskStatusValueTransformer::transformedValue(const QVariant& value)
{
    static const StatusText table[] = { { 0, QT_TRANSLATE_NOOP("AlertValueTransformers", "Not used") },
                                        { 1, QT_TRANSLATE_NOOP("AlertValueTransformers", "OK") },
                                        { 8, QT_TRANSLATE_NOOP("AlertValueTransformers", "Synchronizing") },
                                        { 12, QT_TRANSLATE_NOOP("AlertValueTransformers", "Failing") } };
    return textOf(value, table);
}

QVariant TemperatureAlertStatusValueTransformer::transformedValue(const QVariant& value)
{
    static const StatusText table[] = { { 0, QT_TRANSLATE_NOOP("AlertValueTransformers", "OK") },
                                        { 1, QT_TRANSLATE_NOOP("AlertValueTransformers", "Overheating") },
                                        { -1, QT_TRANSLATE_NOOP("AlertValueTransformers", "N/A") } };
    return textOf(value, table);
}

QVariant FanAlertStatusValueTransformer::transformedValue(const QVariant& value)
{
    static const StatusText table[] = { { 0, QT_TRANSLATE_NOOP("AlertValueTransformers", "OK") },
                                        { 1, QT_TRANSLATE_NOOP("AlertValueTransformers", "Fan stopped") },
                                        { -1, QT_TRANSLATE_NOOP("AlertValueTransformers", "N/A") } };
    return textOf(value, table);
}

// The numbers mean something else here than for disks: 0 is green and 1 is red, while a disk's 0
// is gray and its 1 is green. The two colour transformers cannot stand in for each other.
QVariant AlertStatusColorValueTransformer::transformedValue(const QVariant& value)
{
    switch (integerOf(value)) {
    case 0:
        return AlertColors::healthyGreen();
    case 1:
        return AlertColors::red();
    case -1:
        return AlertColors::gray();
    default:
        return QColor(Qt::black);
    }
}

QVariant RAIDDiskStatusColorValueTransformer::transformedValue(const QVariant& value)
{
    switch (integerOf(value)) {
    case 1:
        return AlertColors::healthyGreen();
    case 0:
        return AlertColors::gray();
    case 8:
        return AlertColors::orange();
    case 12:
        return AlertColors::red();
    default:
        // Read from the palette at each call, so an unlisted status follows the application's
        // current text colour.
        return QGuiApplication::palette().color(QPalette::Text);
    }
}
