#pragma once

#include "ZVMacUtilities/ZVTrace.h"
#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"

#include <string>

// Switches tracing on into this test process's log file; text() is everything traced since.
class TraceLog {
public:
    TraceLog()
    {
        ZVGetLogFileName("dispatcher-tests");
        ZVEnableTrace(true);
        mStart = testing_support::readFile(path()).size();
    }
    std::string text() const { return testing_support::readFile(path()).substr(mStart); }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }

private:
    static std::string path() { return platform::homePath("Library/Logs/dispatcher-tests.log"); }
    std::size_t mStart = 0;
};
