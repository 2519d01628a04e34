#pragma once

#include "Models/LockState.h"

#include <QString>

class Device;
class EncryptionCapableDevice;
class User;

// What the status item reads from a drive's encryption model. Every answer is about the model's
// present values (nothing is asked of the device service); a drive without encryption, or no
// drive, has none of it. Main thread only.

// The drive's encryption interface; null for a drive without encryption or for null.
EncryptionCapableDevice* encryptionOf(Device* device);
// True when the drive has encryption and its lock state is Locked.
bool isLocked(Device* device);
// False while a drive with security on still waits for its first lock-status reply (it becomes
// available before that reply, with the state Disabled); true otherwise.
bool lockStateRead(const EncryptionCapableDevice& drive);
// The first of the drive's users whose name is exactly name (case-sensitive); null when none is.
User* firstUserNamed(const EncryptionCapableDevice& drive, const QString& name);
// The name of the lock item's picture for a state: "Locked", "Unlocked", "Disabled", none for None.
// The names are the images' own, whatever the interface language.
QString lockStateImageName(LockState state);
