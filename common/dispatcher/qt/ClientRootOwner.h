#pragma once

class DispatcherRoot;

// Owns the lifetime of the process's client root (DispatcherRoot::getInstance): creates it when
// made, destroys it when destroyed. The application (or a test fixture) holds one and makes it
// before, and destroys it after, every object that registers in the root. One at a time per
// process; main thread only.
class ClientRootOwner {
public:
    ClientRootOwner();
    ~ClientRootOwner();
    ClientRootOwner(const ClientRootOwner&) = delete;
    ClientRootOwner& operator=(const ClientRootOwner&) = delete;

    DispatcherRoot& root() const;
};
