#pragma once

#include <QImage>
#include <QString>

// Setter support for observable fields: store a new value and tell observers, only on a change.

namespace observable_field {

template <typename T>
bool same(const T& a, const T& b) { return a == b; }
// A null text (unset) and an empty text differ.
inline bool same(const QString& a, const QString& b) { return a == b && a.isNull() == b.isNull(); }
// Images are compared by identity of their data, not pixel by pixel.
inline bool same(const QImage& a, const QImage& b) { return a.cacheKey() == b.cacheKey(); }

// Stores value in field and emits owner's changed signal when it differs; true when it did.
template <typename Owner, typename T, typename Signal>
bool store(Owner* owner, T& field, const T& value, Signal changed)
{
    if (same(field, value))
        return false;
    field = value;
    emit(owner->*changed)();
    return true;
}

}  // namespace observable_field
