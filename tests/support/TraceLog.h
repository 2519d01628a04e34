#pragma once

#include "ZVMacUtilities/ZVTrace.h"
#include "platform/SystemRoot.h"
#include "Sandbox.h"

#include <string>

// Switches tracing on into this test process's log file (~/Library/Logs/<logName>.log of the
// sandbox); text() is everything traced since.
class TraceLog {
public:
    explicit TraceLog(std::string logName = "tests")
        : mPath(platform::homePath("Library/Logs/" + logName + ".log"))
    {
        ZVGetLogFileName(logName.c_str());
        ZVEnableTrace(true);
        mStart = testing_support::readFile(mPath).size();
    }
    std::string text() const { return testing_support::readFile(mPath).substr(mStart); }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }
    // How many lines traced since hold piece.
    int linesWith(const std::string& piece) const { return testing_support::linesWith(text(), piece); }

private:
    std::string mPath;
    std::size_t mStart = 0;
};
