#pragma once

#include <QVariant>

// The value transformer "NumberFromLockedStatus": a lock-state text to a number for bindings.
// One way only.
class NumberFromLockedStatus {
public:
    // The name the applications register it under.
    static constexpr const char* kName = "NumberFromLockedStatus";

    // 1 for the localised "Unlocked"; 0 for "Locked", "Disabled", any other value and no value.
    // Always an int.
    static QVariant transformedValue(const QVariant& value);
    static bool allowsReverseTransformation() { return false; }
};
