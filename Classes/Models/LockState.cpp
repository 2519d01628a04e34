/*
 * Turns lock states into localised texts, looked up on each call, so a translator installed later
 * shows in the next text read.
 */
#include "LockState.h"

#include <QCoreApplication>

QString lockStateText(LockState state)
{
    switch (state) {
    case LockState::Unlocked:
        return QCoreApplication::translate("LockState", "Unlocked");
    case LockState::Locked:
        return QCoreApplication::translate("LockState", "Locked");
    case LockState::Disabled:
        return QCoreApplication::translate("LockState", "Disabled");
    // Listed rather than left to a default, so compilers that check switches can point out a newly
    // added state.
    case LockState::None:
        break;
    }
    return QString();
}

QString nextLockActionText(LockState state)
{
    return state == LockState::Locked ? QCoreApplication::translate("LockState", "Unlock device...")
                                      : QCoreApplication::translate("LockState", "Lock device");
}
