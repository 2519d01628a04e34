#pragma once

#include <QString>

// The lock state of a drive with encryption. The model keeps the value; interfaces show its
// localised text, and every comparison is made on the value, so it holds in any language.
enum class LockState {
    None,      // not known yet: no text
    Unlocked,  // the last lock-status code was 0
    Locked,    // not unlocked while security is on
    Disabled,  // not unlocked while security is off
};

// The localised "Unlocked", "Locked" or "Disabled"; a null text for None.
QString lockStateText(LockState state);
// The localised menu text of the next lock action: "Unlock device..." while Locked, "Lock device"
// in every other state.
QString nextLockActionText(LockState state);
