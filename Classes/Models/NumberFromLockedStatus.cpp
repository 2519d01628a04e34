/*
 * Gives 1 for the localised "Unlocked" text and 0 for any other or absent value.
 */
#include "NumberFromLockedStatus.h"

#include "LockState.h"

QVariant NumberFromLockedStatus::transformedValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QVariant(0);
    return QVariant(value.toString() == lockStateText(LockState::Unlocked) ? 1 : 0);
}
