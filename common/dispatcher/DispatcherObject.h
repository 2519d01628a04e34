#pragma once

#include <string>

class DispatcherRoot;
class DispatcherMessage;

// A named receiver of dispatcher messages, registered in its root for its whole life.
//
// The constructor registers the object under the name asked for or, when that name is taken in the
// root, under the first free "<name>_2", "<name>_3" ...; getObjectName tells which. The destructor
// unregisters it (and, when it is the root's notifications delegate, deregisters it from the
// service first). The root must outlive every object registered in it. Objects are made, called
// and destroyed on the thread of the root's event loop.
class DispatcherObject {
public:
    DispatcherObject(DispatcherRoot& root, const std::string& name);
    virtual ~DispatcherObject();
    DispatcherObject(const DispatcherObject&) = delete;
    DispatcherObject& operator=(const DispatcherObject&) = delete;

    // The name under which the object is registered.
    const std::string& getObjectName() const { return mObjectName; }
    DispatcherRoot& getRoot() const { return mRoot; }

    // Called by the root for every message addressed to this object. The default answers
    // "Error_WrongParams" [this object's name, the command] to the message's reply-to address,
    // except for a two-argument "Error_WrongParams", which is only written to standard output.
    virtual void performMessage(DispatcherMessage& message);

private:
    DispatcherRoot& mRoot;
    std::string mObjectName;
};
