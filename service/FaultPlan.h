#pragma once

#include <optional>
#include <string>
#include <vector>

// Faults injected into one drive's next commands by the test control object.
namespace service {

enum class FaultKind {
    Delay,  // the command is carried out and answered after value milliseconds
    Drop,   // the command is carried out, its answer is never sent
    Error,  // the command is not carried out; the answer is "Error_WrongParams"
    Fail,   // the command is not carried out; the answer carries the command's failure code
    Short,  // the command is carried out; its answer keeps only its first value elements
};

// "delay", "drop", "error", "fail", "short".
bool faultKindFromName(const std::string& name, FaultKind& kind);

struct Fault {
    FaultKind kind = FaultKind::Drop;
    std::string command;  // the command it applies to; empty: any command
    int remaining = 1;    // how many more commands it applies to
    int value = 0;        // milliseconds (delay) or elements kept (short); -1 for short: one fewer
};

class FaultPlan {
public:
    // Queues a fault behind the ones already queued.
    void add(const Fault& fault);

    // The first queued fault that applies to command, counted down (and dropped when used up);
    // none when no fault applies.
    std::optional<Fault> take(const std::string& command);

    void clear() { mFaults.clear(); }
    bool empty() const { return mFaults.empty(); }

private:
    std::vector<Fault> mFaults;
};

}  // namespace service
