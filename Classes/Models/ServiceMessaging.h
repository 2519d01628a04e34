#pragma once

#include "dispatcher/qt/DispatcherText.h"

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

// True when the reply has at least count elements; otherwise traces that the message named command
// is ignored. Notification handlers call it before reading fixed positions; the drive families read
// their replies through DeviceReply.
bool replyHasElements(const char* command, const QStringList& reply, int count);
// The trace line of a message ignored for its length: "<command> ignored: n element(s), m expected".
void traceIgnoredReply(const char* command, qsizetype elements, qsizetype expected);
