#pragma once

#include "UniqueFd.h"

namespace platform {

// SIGTERM and SIGINT as something to wait for: while an object lives, either signal makes its
// descriptor readable instead of ending the process, so a loop that polls it ends cleanly. The
// signals are caught, not blocked, so programs started meanwhile get them as usual. One object per
// process; not thread-safe.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop was asked; poll it for reading.
    int descriptor() const { return mRead.get(); }
    // Whether a stop was asked.
    bool asked() const;

private:
    UniqueFd mRead;
    UniqueFd mWrite;
};

}  // namespace platform
