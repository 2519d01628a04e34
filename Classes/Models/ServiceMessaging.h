#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class DispatcherMessage;

// The device model's edge to the dispatcher: conversions between Qt text and the dispatcher's UTF-8
// byte strings, and sending to the device service through the process's client root.

// text as UTF-8 bytes.
std::string toDispatcherText(const QString& text);
// UTF-8 bytes as text; bytes that are not valid UTF-8 give the empty text.
QString fromDispatcherText(const std::string& bytes);
// The message's arguments, in order, each decoded as by fromDispatcherText.
QStringList dispatcherArguments(const DispatcherMessage& message);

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
