/*
 * Ties an object's registration in its root to its lifetime, and answers with an error the
 * messages that no override handles.
 */
#include "DispatcherObject.h"

#include "DispatcherMessage.h"
#include "DispatcherRoot.h"

#include <iostream>

DispatcherObject::DispatcherObject(DispatcherRoot& root, const std::string& name)
    : mRoot(root)
    , mObjectName(name)
{
    mObjectName = mRoot.addObject(this);
}

DispatcherObject::~DispatcherObject()
{
    mRoot.removeObject(this);
}

void DispatcherObject::performMessage(DispatcherMessage& message)
{
    const std::vector<std::string>& arguments = message.getArguments();
    // Answering such a report with another one would let two objects that both use this default
    // exchange errors without end.
    if (message.getCommand() == "Error_WrongParams" && arguments.size() == 2) {
        std::cout << "error:wrong params from object " << arguments[0] << " for message " << arguments[1]
                  << std::endl;
        return;
    }
    mRoot.replyToMessage(message, "Error_WrongParams", { mObjectName, message.getCommand() });
}
