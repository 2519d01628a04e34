#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs programs with an argument vector, never through a shell.
//
// The child gets /dev/null as standard input and inherits no descriptor other than 0, 1 and 2,
// so it can never hold a pipe of ours open.
namespace platform {

enum class ToolErrors {
    Inherited,  // the tool's standard error goes where ours goes
    Merged,     // the tool's standard error is captured with its output
    Discarded   // the tool's standard error goes to /dev/null
};

// Lets one thread end the tools that other threads run: after stop(), every runTool call given
// this object kills its tool at once, and a later call starts none. Thread-safe; must outlive
// the calls that use it. Throws std::system_error when the system gives no event descriptor.
class ToolStop {
public:
    ToolStop();
    ~ToolStop();
    ToolStop(const ToolStop&) = delete;
    ToolStop& operator=(const ToolStop&) = delete;

    void stop();
    bool isStopped() const;
    // Readable once stopped (for poll).
    int descriptor() const { return mDescriptor; }

private:
    int mDescriptor;
};

struct ToolResult {
    bool started = false;   // false when the program could not be started at all
    bool timedOut = false;  // the time-out ran out; the tool was killed
    bool stopped = false;   // the ToolStop given was stopped; the tool was killed or never started
    int status = -1;        // exit code; 128 + signal number when a signal ended it; -1 when not started
    std::string output;     // everything the tool wrote on its standard output
};

// Runs program (a path) with arguments (argv[1] on) and waits for it. With a time-out the tool
// is killed when it runs longer; the result then says timedOut and holds what was read. With a
// stop, stopping it from another thread kills the tool (the result says stopped). The wait ends
// when the tool ends, even when a program it started keeps its output open.
ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments,
    ToolErrors errors = ToolErrors::Inherited,
    std::optional<std::chrono::milliseconds> timeout = std::nullopt,
    const ToolStop* stop = nullptr);

// The exit code in a status from waitpid; 128 + signal number when a signal ended the process;
// -1 for any other status.
int exitStatusOf(int waitStatus);

// Starts program detached from this process (a new session, reaped by init) and returns at once;
// true when the program was started.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform
