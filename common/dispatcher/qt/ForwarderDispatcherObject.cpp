/*
 * Delivers a dispatcher message to a QObject by calling the method named after the command.
 * performMessage gets the method's index from handlerIndex, which looks in a cache before
 * searching the meta-object, and then makes the call with the decoded arguments. A message without
 * a target or a matching method is traced and dropped.
 */
#include "ForwarderDispatcherObject.h"

#include "DispatcherText.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherMessage.h"
#include "platform/SystemLog.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QStringList>

namespace {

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

int ForwarderDispatcherObject::handlerIndex(const std::string& command)
{
    // The commands a target receives are few; a stray flood of others does not grow the cache.
    constexpr std::size_t kMaximumCached = 512;
    const QMetaObject* metaObject = mTarget->metaObject();
    // An index holds only for the meta-object it came from, so a different one empties the cache.
    if (metaObject != mHandlersOf) {
        mHandlers.clear();
        mHandlersOf = metaObject;
    }
    const auto cached = mHandlers.find(command);
    if (cached != mHandlers.end())
        return cached->second;
    // Command "open" looks up open(QStringList); a handler taking const QStringList& matches too,
    // as Qt normalizes it to that signature.
    const QByteArray signature = QByteArray::fromStdString(command) + "(QStringList)";
    const int index = metaObject->indexOfMethod(signature.constData());
    if (mHandlers.size() >= kMaximumCached)
        mHandlers.clear();
    // A miss is stored as -1, so repeating an unknown command skips the meta-object search.
    mHandlers.emplace(command, index);
    return index;
}

void ForwarderDispatcherObject::performMessage(DispatcherMessage& message)
{
    const std::string& command = message.getCommand();
    const int index = mTarget ? handlerIndex(command) : -1;
    if (index < 0) {
        const std::string selectorName = command + ":";
        ZVTrace("Object %s does not handle this selector : %s", describe(mTarget).constData(),
                platform::logQuote(selectorName).c_str());
        return;
    }
    QStringList arguments = dispatcherArguments(message);
    // The handler was found by its exact signature, so its one parameter is a QStringList: called
    // straight, without the checks by type name of QMetaMethod::invoke.
    void* parameters[] = { nullptr, &arguments };
    // Runs the handler synchronously on the calling thread, so the pointer to the local arguments
    // stays valid; the null first slot discards any return value.
    QMetaObject::metacall(mTarget.data(), QMetaObject::InvokeMetaMethod, index, parameters);
}
