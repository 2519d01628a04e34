#pragma once

class DispatcherRoot;

// Proves "nothing else happened" between this process and the device service (the stand-in
// program or a service root in this process) without waiting for a fixed time.
//
// Sends a command to an object that the service does not have, from client (by default this
// process's client root), and runs the event loop until the service's "Error_NoSuchObject" answer
// has arrived; then does it once more. Both sides handle their messages in the order they came:
// after the first answer this process has handled everything the service sent before, and after
// the second the service has handled every message this process sent before, including those it
// sent in reaction to the first. False when an answer did not come within
// testing_support::kPatience. Main thread only.
bool serviceRoundTrip();
bool serviceRoundTrip(DispatcherRoot& client);
