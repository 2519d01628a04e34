/*
 * Delegates to DispatcherRoot's static instance, so root() creates it again after an outside
 * destroy().
 */
#include "ClientRootOwner.h"

#include "dispatcher/DispatcherRoot.h"

ClientRootOwner::ClientRootOwner() { DispatcherRoot::getInstance(); }

ClientRootOwner::~ClientRootOwner() { DispatcherRoot::destroy(); }

DispatcherRoot& ClientRootOwner::root() const { return *DispatcherRoot::getInstance(); }
