/*
 * Looks up a key in a map, a hash or a QObject's properties; the QVariant overload picks the
 * lookup from the type it holds, and the key path form feeds each result into the next step.
 */
#include "ZVNSArrayAdditions.h"

QVariant valueForKey(const QVariantMap& element, const QString& key)
{
    return element.value(key);
}

QVariant valueForKey(const QVariantHash& element, const QString& key)
{
    return element.value(key);
}

QVariant valueForKey(const QObject* element, const QString& key)
{
    if (!element || key.isEmpty())
        return QVariant();
    return element->property(key.toUtf8().constData());
}

QVariant valueForKey(const QVariant& element, const QString& key)
{
    switch (element.typeId()) {
    case QMetaType::QVariantMap:
        return valueForKey(element.toMap(), key);
    case QMetaType::QVariantHash:
        return valueForKey(element.toHash(), key);
    default:
        break;
    }
    // Subclass pointers each have a type id of their own, so they are recognised by this flag
    // instead of a case above.
    if (element.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return valueForKey(element.value<QObject*>(), key);
    return QVariant();
}

QVariant valueForKeyPath(const QVariant& element, const QString& keyPath)
{
    QVariant current = element;
    for (const QString& key : keyPath.split(u'.')) {
        // For "a.b" the value of "a" becomes the element searched for "b"; the first key without a
        // value ends the walk with an invalid result.
        current = valueForKey(current, key);
        if (!current.isValid())
            break;
    }
    return current;
}
