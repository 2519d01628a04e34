#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Tells whether a program with a given name is running, from a snapshot of the short names of the
// processes in scope (the first 16 bytes of a program's name; the scope follows the system root,
// see ZVRunningProcesses).
//
// Create one, call obtainFreshProcessList, then findProcessWithName with names of at most 16
// bytes ("Zerva Drivestead", "KZRStatusItem"). One thread at a time.
class ZVProcessInfo {
public:
    // No snapshot: numberOfProcesses is -1 and processList is null.
    ZVProcessInfo() = default;

    // The number of processes in the last snapshot; -1 before the first and after a failed one.
    int32_t numberOfProcesses() const { return mNumberOfProcesses; }
    void setNumberOfProcesses(int32_t count) { mNumberOfProcesses = count; }

    // The names of the last snapshot in process-id order, duplicates kept; null without snapshot.
    const std::vector<std::string>* processList() const { return mProcessList ? &*mProcessList : nullptr; }

    // Replaces the snapshot; when the process table cannot be read the object holds none.
    void obtainFreshProcessList();

    // True when the last snapshot holds exactly this name (case-sensitive); false without snapshot.
    bool findProcessWithName(const std::string& name) const;

private:
    int32_t mNumberOfProcesses = -1;
    std::optional<std::vector<std::string>> mProcessList;
};
