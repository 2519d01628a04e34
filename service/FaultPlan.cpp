/*
 * Keeps the faults waiting for a drive's commands and gives out at most one per command, the
 * earliest queued that applies. Each take() uses up one of that fault's remaining turns.
 */
#include "FaultPlan.h"

namespace service {

bool faultKindFromName(const std::string& name, FaultKind& kind)
{
    static const std::pair<const char*, FaultKind> kNames[] = {
        { "delay", FaultKind::Delay },
        { "drop", FaultKind::Drop },
        { "error", FaultKind::Error },
        { "fail", FaultKind::Fail },
        { "short", FaultKind::Short },
    };
    for (const auto& [text, value] : kNames) {
        if (name == text) {
            kind = value;
            return true;
        }
    }
    return false;
}

void FaultPlan::add(const Fault& fault)
{
    // take() tests the count only after using a fault, so one queued with 0 would still apply
    // once.
    if (fault.remaining > 0)
        mFaults.push_back(fault);
}

std::optional<Fault> FaultPlan::take(const std::string& command)
{
    for (auto it = mFaults.begin(); it != mFaults.end(); ++it) {
        if (!it->command.empty() && it->command != command)
            continue;
        // Copied first, since the element may be erased below; the copy carries the count before
        // this use.
        Fault used = *it;
        if (--it->remaining <= 0)
            mFaults.erase(it);
        return used;
    }
    return std::nullopt;
}

}  // namespace service
