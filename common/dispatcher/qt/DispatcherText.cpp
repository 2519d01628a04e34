/*
 * Converts by explicit byte counts in both directions, so embedded zero bytes do not end the text.
 */
#include "DispatcherText.h"

#include "dispatcher/DispatcherMessage.h"

#include <QByteArray>
#include <QStringDecoder>

std::string toDispatcherText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString fromDispatcherText(std::string_view bytes)
{
    // Stateless makes a sequence cut off at the end an error at once.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy that decodes on conversion to QString; with auto, hasError() would
    // be asked too early.
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        return QString();
    return text;
}

QStringList dispatcherArguments(const DispatcherMessage& message)
{
    QStringList arguments;
    arguments.reserve(qsizetype(message.getArguments().size()));
    for (const std::string& argument : message.getArguments())
        arguments.append(fromDispatcherText(argument));
    return arguments;
}
