#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

class DispatcherMessage;

// The one conversion between Qt text and the dispatcher's byte strings, which hold UTF-8.

// text as UTF-8 bytes.
std::string toDispatcherText(const QString& text);
// UTF-8 bytes as text; bytes that are not well-formed UTF-8 give the empty text.
QString fromDispatcherText(std::string_view bytes);
// The message's arguments, in order, each decoded as by fromDispatcherText.
QStringList dispatcherArguments(const DispatcherMessage& message);
