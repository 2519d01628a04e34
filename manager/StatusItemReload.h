#pragma once

#include <QString>

// Asks the status item to re-read the drive's users and rebuild its menu: the Apple event 'XRrd'
// of class 'XRsi' with the drive's device id as 'XRsn', sent without waiting; a status item that
// is not running is not an error.
void sendAppleEventReloadStatusItemMenu(const QString& deviceId);
