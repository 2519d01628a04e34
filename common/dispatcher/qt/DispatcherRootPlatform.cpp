// The parts of DispatcherRoot that bind it to the platform's named ports on the Qt event loop.
#include "dispatcher/DispatcherRoot.h"

#include "MessagePortDelegate.h"

DispatcherRoot::TransportFactory DispatcherRoot::portTransport()
{
    return [](DispatcherRoot& root) -> std::unique_ptr<DispatcherTransport> {
        return std::make_unique<MessagePortDelegate>(root);
    };
}

DispatcherRoot* DispatcherRoot::getInstance()
{
    if (!mDispatcherRoot)
        mDispatcherRoot = new DispatcherRoot(initClientDynamicName(), portTransport());
    return mDispatcherRoot;
}

DispatcherRoot* DispatcherRoot::initClientDispatcher()
{
    return getInstance();
}

std::unique_ptr<DispatcherRoot> DispatcherRoot::initServiceDispatcher()
{
    return std::make_unique<DispatcherRoot>(kServiceRootName, portTransport());
}

void DispatcherRoot::destroy()
{
    delete mDispatcherRoot;
    mDispatcherRoot = nullptr;
}
