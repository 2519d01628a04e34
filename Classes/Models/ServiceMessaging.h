#pragma once

#include "DispatcherText.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The device model's edge to the dispatcher: sending to the device service through the process's
// client root. Text crosses with the conversions of DispatcherText.h.

// Sends command with arguments to the device service's object receiver; an answer, if any, comes
// later to this process's object replyTo. A failed send is only traced by the dispatcher.
void sendToDeviceService(const QString& receiver, const QString& replyTo, const QString& command,
                         const QStringList& arguments = {});

// True when the reply has at least count elements; otherwise traces that the reply named command
// is ignored. Reply handlers call it before reading fixed positions.
bool replyHasElements(const char* command, const QStringList& reply, int count);
