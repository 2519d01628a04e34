#pragma once

#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherRoot.h"

// Answers every command C with "C_Result" and the same arguments, to the command's reply-to address.
class EchoObject : public DispatcherObject {
public:
    using DispatcherObject::DispatcherObject;
    void performMessage(DispatcherMessage& message) override
    {
        getRoot().replyToMessage(message, message.getCommand() + "_Result", message.getArguments());
    }
};
