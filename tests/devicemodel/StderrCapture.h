#pragma once

#include <string>

// Collects what this process writes to standard error while it lives (the platform log call
// writes there).
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    std::string text();

private:
    int mSaved = -1;
    int mFile = -1;
};
