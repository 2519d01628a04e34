#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A second real user for tests run as root.
namespace testing_support {

inline constexpr uid_t kNobody = 65534;
// A user id that belongs to no account, for a third user beside root and nobody.
inline constexpr uid_t kThirdUser = 4242;
// The exit code of runAsNobody when the child could not become nobody or reach the sandbox.
inline constexpr int kNobodyUnavailable = 77;

// Opens the sandbox's folders for nobody to pass through, then runs body in a forked child as
// nobody (uid and gid 65534, no groups) and returns its result (body returns kNobodyUnavailable
// when what it needs is out of nobody's reach). Only root can do this; -1 when the child did not
// end normally.
int runAsNobody(const std::function<int()>& body);
// The same as user uid (uid and gid uid).
int runAsUser(uid_t uid, const std::function<int()>& body);

// Runs as nobody (as runAsNobody does) a user racing for a name: makes folder (mode 0777) again
// whenever it is missing, until the file stop exists or kPatience has passed. 0 when it made the
// folder at least once, else kNobodyUnavailable. Call it from a thread of its own.
int keepMakingAsNobody(const std::string& folder, const std::string& stop);

// What a user racing for a name puts there: a folder (0777), a link (to "<place>.elsewhere",
// which does not exist), a named pipe or an empty file (0666).
enum class Planted { Folder, Link, Pipe, File };

// Runs as nobody a user racing for names: round after round puts the next kind of kinds at each of
// places where nothing stands, and with removeAgain removes it again at once; until the file stop
// exists or kPatience has passed. 0 when it put something somewhere at least once, else
// kNobodyUnavailable. Call it from a thread of its own.
int keepPlantingAsNobody(const std::vector<std::string>& places, const std::vector<Planted>& kinds, bool removeAgain,
                         const std::string& stop);

// Processes of nobody racing for names as keepPlantingAsNobody does, each run from a thread of its
// own while the object lives; the file stop ends them (the destructor makes it and waits).
class PlantingAsNobody {
public:
    PlantingAsNobody(int processes, const std::vector<std::string>& places, const std::vector<Planted>& kinds,
                     bool removeAgain, const std::string& stop);
    ~PlantingAsNobody();
    PlantingAsNobody(const PlantingAsNobody&) = delete;
    PlantingAsNobody& operator=(const PlantingAsNobody&) = delete;

    // True once one of them ended before being stopped (nobody cannot reach the places, or the
    // patience ran out).
    bool anyEnded() const;
    // Stops them and waits for their end; true when none of them could put anything anywhere.
    bool stopAndTellWhetherNoneReached();

private:
    std::string mStop;
    std::vector<std::thread> mThreads;
    std::unique_ptr<std::atomic<int>[]> mResults;
    int mProcesses;
};

}  // namespace testing_support
