/*
 * Converts model values for display through transformers found by name. Lookup tries the registry,
 * which callers fill and clear, and then a fixed table of built-in ones; transform() applies what
 * it finds. The transformers themselves are stateless functions from one variant to another, and
 * several answer an invalid variant when the input holds no text.
 */
#include "ValueTransformers.h"

#include "AlertValueTransformers.h"
#include "Models/LockState.h"
#include "Models/NumberFromLockedStatus.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QStyle>

namespace {

// Built on first use, so registering does not depend on the order in which static objects are
// initialised.
QHash<QString, ValueTransformer>& registry()
{
    static QHash<QString, ValueTransformer> transformers;
    return transformers;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ValueTransformers", text);
}

// A value that holds text (a null or invalid variant holds none).
bool holdsText(const QVariant& value)
{
    // Numbers convert to text too, so a variant holding 5 passes and reads as "5".
    return value.isValid() && !value.isNull() && value.canConvert<QString>();
}

}  // namespace

namespace ValueTransformers {

void setValueTransformer(const QString& name, const ValueTransformer& transformer)
{
    registry().insert(name, transformer);
}

ValueTransformer valueTransformerForName(const QString& name)
{
    // The registry is asked first, so registering a built-in name replaces that transformer until
    // clear() is called.
    if (const auto found = registry().constFind(name); found != registry().constEnd())
        return found.value();
    static const QHash<QString, ValueTransformer> byClassName {
        { QStringLiteral("UppercaseValueTransformer"), &UppercaseValueTransformer::transformedValue },
        { QStringLiteral("RAIDDiskStatusValueTransformer"), &RAIDDiskStatusValueTransformer::transformedValue },
        { QStringLiteral("TemperatureAlertStatusValueTransformer"), &TemperatureAlertStatusValueTransformer::transformedValue },
        { QStringLiteral("FanAlertStatusValueTransformer"), &FanAlertStatusValueTransformer::transformedValue },
        { QStringLiteral("AlertStatusColorValueTransformer"), &AlertStatusColorValueTransformer::transformedValue },
        { QStringLiteral("RAIDDiskStatusColorValueTransformer"), &RAIDDiskStatusColorValueTransformer::transformedValue },
    };
    return byClassName.value(name);
}

QVariant transform(const QString& name, const QVariant& value)
{
    const ValueTransformer transformer = valueTransformerForName(name);
    // An unknown name is no error: the value passes through unchanged.
    return transformer ? transformer(value) : value;
}

void clear()
{
    // Empties the registry alone; the built-in names still resolve afterwards.
    registry().clear();
}

void registerStartupTransformers()
{
    // These names are not in the built-in table, so they resolve only after this call, and it must
    // run again after clear().
    setValueTransformer(QStringLiteral("FileNameFromPath"), &FileNameFromPath::transformedValue);
    setValueTransformer(QStringLiteral("IconFromPath"), &IconFromPath::transformedValue);
    setValueTransformer(QStringLiteral("LockedStatusDescription"), &LockedStatusDescription::transformedValue);
    setValueTransformer(QStringLiteral("EventIDValueTransformer"), &EventIDValueTransformer::transformedValue);
    setValueTransformer(QString::fromLatin1(NumberFromLockedStatus::kName), &NumberFromLockedStatus::transformedValue);
}

}  // namespace ValueTransformers

QVariant FileNameFromPath::transformedValue(const QVariant& value)
{
    if (!holdsText(value))
        return QVariant();
    QString path = value.toString();
    // QFileInfo gives an empty file name for a path that ends in a slash, so "/Apps/Editor.app/"
    // is trimmed first and gives "Editor". The size check keeps "/" itself.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Cuts the last extension only: "a.tar.gz" gives "a.tar". A dot at the very start is part of
    // the name, so ".profile" stays whole.
    return dot > 0 ? name.left(dot) : name;
}

QVariant IconFromPath::transformedValue(const QVariant& value)
{
    if (!holdsText(value)) {
        // Without a path the desktop theme's icon is preferred, with the style's file icon for
        // themes that lack it.
        const QIcon themed = QIcon::fromTheme(QStringLiteral("document-multiple"));
        return themed.isNull() ? QApplication::style()->standardIcon(QStyle::SP_FileIcon) : themed;
    }
    return QFileIconProvider().icon(QFileInfo(value.toString()));
}

QVariant LockedStatusDescription::transformedValue(const QVariant& value)
{
    const QString state = holdsText(value) ? value.toString() : QString();
    // QString treats null and empty as equal, so the null check keeps a value without text from
    // matching a state by accident.
    if (!state.isNull() && state == lockStateText(LockState::Locked))
        return tr("This device is encrypted and currently locked. A password is needed in order to access the data.");
    if (!state.isNull() && state == lockStateText(LockState::Unlocked))
        return tr("This device is encrypted and currently unlocked. You can lock the device to protect your data.");
    return QStringLiteral("...");
}

QVariant EventIDValueTransformer::transformedValue(const QVariant& value)
{
    if (!holdsText(value))
        return QVariant();
    const QString event = value.toString();
    if (event == QLatin1String("Event_ButtonClicked"))
        return tr("Button click:");
    if (event == QLatin1String("Event_ButtonClicked_Long"))
        return tr("Button long click:");
    // An event without a wording of its own is shown by its identifier.
    return event;
}

QVariant UppercaseValueTransformer::transformedValue(const QVariant& value)
{
    // A value without text gives an invalid variant, which differs from an empty text.
    return holdsText(value) ? QVariant(value.toString().toUpper()) : QVariant();
}
