#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <type_traits>

// List helpers that find elements by the value of a key.
//
// An element's value for a key is: a map's or hash's entry (QVariantMap, QVariantHash, or a
// QVariant holding one), or a QObject's property of that name. A key path ("a.b") follows keys
// one after the other. An invalid (null) value never matches; values compare with QVariant ==.

// The element's value for key; an invalid QVariant when it has none.
QVariant valueForKey(const QVariant& element, const QString& key);
QVariant valueForKey(const QVariantMap& element, const QString& key);
QVariant valueForKey(const QVariantHash& element, const QString& key);
QVariant valueForKey(const QObject* element, const QString& key);
// The value at the end of a dotted key path.
QVariant valueForKeyPath(const QVariant& element, const QString& keyPath);

namespace ZVNSArrayAdditionsDetail {

template <typename T>
QVariant elementAsVariant(const T& element)
{
    if constexpr (std::is_convertible_v<T, const QObject*>)
        return QVariant::fromValue(const_cast<QObject*>(static_cast<const QObject*>(element)));
    else
        return QVariant::fromValue(element);
}

template <typename T>
bool matches(const T& element, const QVariant& value, const QString& key, bool isPath)
{
    if (!value.isValid())
        return false;
    const QVariant variant = elementAsVariant(element);
    const QVariant found = isPath ? valueForKeyPath(variant, key) : valueForKey(variant, key);
    return found.isValid() && found == value;
}

}  // namespace ZVNSArrayAdditionsDetail

namespace ZVNSArrayAdditionsDetail {

template <typename T>
QList<T> matching(const QList<T>& list, const QVariant& value, const QString& key, bool isPath, bool firstOnly)
{
    QList<T> result;
    for (const T& element : list) {
        if (matches(element, value, key, isPath)) {
            result.append(element);
            if (firstOnly)
                break;
        }
    }
    return result;
}

}  // namespace ZVNSArrayAdditionsDetail

// The first element, in list order, whose value for key equals value; a default-constructed
// element (nullptr for pointers) when none.
template <typename T>
T firstObjectWithValue(const QList<T>& list, const QVariant& value, const QString& key)
{
    const QList<T> found = ZVNSArrayAdditionsDetail::matching(list, value, key, false, true);
    return found.isEmpty() ? T {} : found.front();
}

// The same with a key path.
template <typename T>
T firstObjectWithValueForKeyPath(const QList<T>& list, const QVariant& value, const QString& keyPath)
{
    const QList<T> found = ZVNSArrayAdditionsDetail::matching(list, value, keyPath, true, true);
    return found.isEmpty() ? T {} : found.front();
}

// Every element whose value for key equals value, in list order.
template <typename T>
QList<T> filteredArrayWithValue(const QList<T>& list, const QVariant& value, const QString& key)
{
    return ZVNSArrayAdditionsDetail::matching(list, value, key, false, false);
}

// Every element for which selector (a member function pointer or any callable taking the
// element) gives a true result, in list order.
template <typename T, typename Selector>
QList<T> filteredArrayWithSelector(const QList<T>& list, Selector&& selector)
{
    QList<T> result;
    for (const T& element : list) {
        if (std::invoke(selector, element))
            result.append(element);
    }
    return result;
}
