#pragma once

#include <QIcon>
#include <QString>

// The status item's images, resources of the program: "StatusItemDefault.png",
// "StatusItemBlinking.png", "LockedBlink", "UnlockedBlink", and one per lock-state text
// ("Locked", "Unlocked", "Disabled"). A name without an extension means its ".png" file.

// The image named name; a null icon when there is no such image.
QIcon imageNamed(const QString& name);
