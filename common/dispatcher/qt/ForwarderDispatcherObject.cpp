#include "ForwarderDispatcherObject.h"

#include "DispatcherMessage.h"
#include "ZVTrace.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QStringDecoder>
#include <QStringList>

namespace {

// text decoded as UTF-8; an empty string when it is not valid UTF-8.
QString decodeUtf8(const std::string& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return decoder.hasError() ? QString() : decoded;
}

QByteArray describe(const QObject* target)
{
    if (!target)
        return "(null)";
    QByteArray text = QByteArray("<") + target->metaObject()->className() + ": 0x"
        + QByteArray::number(reinterpret_cast<quintptr>(target), 16);
    if (!target->objectName().isEmpty())
        text += " " + target->objectName().toUtf8();
    return text + ">";
}

}  // namespace

ForwarderDispatcherObject::ForwarderDispatcherObject(DispatcherRoot& root, const std::string& name, QObject* target)
    : DispatcherObject(root, name)
    , mTarget(target)
{
}

ForwarderDispatcherObject::~ForwarderDispatcherObject() = default;

void ForwarderDispatcherObject::performMessage(DispatcherMessage& message)
{
    const std::string& command = message.getCommand();
    const std::string selectorName = command + ":";
    int index = -1;
    const QMetaObject* metaObject = mTarget ? mTarget->metaObject() : nullptr;
    if (metaObject) {
        const QByteArray signature = QByteArray::fromStdString(command) + "(QStringList)";
        index = metaObject->indexOfMethod(signature.constData());
    }
    if (index < 0) {
        ZVTrace("Object %@ does not handle this selector : %@", describe(mTarget).constData(), selectorName.c_str());
        return;
    }
    QStringList arguments;
    arguments.reserve(static_cast<qsizetype>(message.getArguments().size()));
    for (const std::string& argument : message.getArguments())
        arguments.append(decodeUtf8(argument));
    metaObject->method(index).invoke(mTarget.data(), Qt::DirectConnection, Q_ARG(QStringList, arguments));
}
