/*
 * Takes snapshots of process names and searches them. A refresh sets list and count together, or
 * drops the list and sets the count to -1.
 */
#include "ZVProcessInfo.h"

#include "ZVMacUtilities/ZVFoundationUtilities.h"

#include <algorithm>

void ZVProcessInfo::obtainFreshProcessList()
{
    const auto processes = ZVRunningProcesses();
    if (!processes) {
        setNumberOfProcesses(-1);
        mProcessList.reset();
        return;
    }
    // Built aside and then moved in, so an exception while copying leaves the previous snapshot
    // whole.
    std::vector<std::string> names;
    names.reserve(processes->size());
    for (const ZVProcessRecord& record : *processes)
        names.push_back(record.name);
    mProcessList = std::move(names);
    setNumberOfProcesses(static_cast<int32_t>(processes->size()));
}

bool ZVProcessInfo::findProcessWithName(const std::string& name) const
{
    return mProcessList && std::find(mProcessList->begin(), mProcessList->end(), name) != mProcessList->end();
}
