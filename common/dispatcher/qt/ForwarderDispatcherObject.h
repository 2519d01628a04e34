#pragma once

#include "dispatcher/DispatcherObject.h"

#include <QPointer>

#include <string>
#include <unordered_map>

class QObject;
struct QMetaObject;

// The dispatcher object through which an interface or model object receives answers: every
// incoming command is handed to the target's handler named after the command,
//   Q_INVOKABLE void Command_X_Result(const QStringList& arguments);
// found through the target's meta-object (a slot of that signature works too). Arguments are
// decoded as UTF-8; one that is not valid UTF-8 is passed as an empty string in its place. A target
// without the handler gets the trace line "Object <target> does not handle this selector :
// <command>:" and the message is dropped. The forwarder never answers by itself.
//
// The target owns its forwarder (creates it, keeps it, deletes it in its destructor) and is not
// owned by it.
class ForwarderDispatcherObject : public DispatcherObject {
public:
    ForwarderDispatcherObject(DispatcherRoot& root, const std::string& name, QObject* target);
    ~ForwarderDispatcherObject() override;

    QObject* target() const { return mTarget; }
    void performMessage(DispatcherMessage& message) override;

private:
    // The target's method index of the handler of command, -1 when it has none; looked up once.
    int handlerIndex(const std::string& command);

    QPointer<QObject> mTarget;
    const QMetaObject* mHandlersOf = nullptr;  // the meta-object mHandlers belong to
    std::unordered_map<std::string, int> mHandlers;  // command -> method index
};
