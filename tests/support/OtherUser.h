#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// A second real user for tests run as root.
namespace testing_support {

inline constexpr uid_t kNobody = 65534;
// A user id that belongs to no account, for a third user beside root and nobody.
inline constexpr uid_t kThirdUser = 4242;
// The exit code of runAsNobody when the child could not become nobody or reach the sandbox.
inline constexpr int kNobodyUnavailable = 77;

// A child process that runs body as user uid (uid and gid uid, no groups), started when the object
// is made: the sandbox's folders are opened for the user to pass through, and the child is forked
// on the calling thread, which must then be the process's only thread (forkSingleThreaded aborts
// otherwise). The test goes on meanwhile, and takes body's result with wait(). Only root can do
// this. A child still running when the object goes, or when the test process dies, is killed.
//
//     testing_support::ProcessAsUser flood(testing_support::kNobody, [&] { return floodAsNobody(); });
//     ... what root does meanwhile, on this thread or on threads started now ...
//     EXPECT_EQ(flood.wait(), 0);
class ProcessAsUser {
public:
    ProcessAsUser(uid_t uid, const std::function<int()>& body);
    ~ProcessAsUser();
    ProcessAsUser(ProcessAsUser&& other) noexcept;
    ProcessAsUser(const ProcessAsUser&) = delete;
    ProcessAsUser& operator=(const ProcessAsUser&) = delete;
    ProcessAsUser& operator=(ProcessAsUser&&) = delete;

    // True once the child has ended (or could not be started); does not wait.
    bool ended();
    // Waits for the child's end and answers body's result; kNobodyUnavailable when the child
    // could not be started or become the user, -1 when it did not end normally.
    int wait();

private:
    pid_t mPid = -1;
    int mResult = kNobodyUnavailable;
};

// Runs body as nobody (uid and gid 65534, no groups) in a child and waits for its result, as
// ProcessAsUser does (body returns kNobodyUnavailable when what it needs is out of nobody's
// reach); call it while the process runs no other thread.
int runAsNobody(const std::function<int()>& body);
// The same as user uid (uid and gid uid).
int runAsUser(uid_t uid, const std::function<int()>& body);

// Lowers the calling process to the lowest priority. For a child of another user that races
// without pause: it takes what processor time nothing else wants, so that the programs it races
// with keep their own deadlines (the service's stop within its grace) on a loaded machine.
void raceAtLowestPriority();

// What a user racing for a name puts there: a folder (0777), a link (to "<place>.elsewhere",
// which does not exist), a named pipe or an empty file (0666).
enum class Planted { Folder, Link, Pipe, File };

// Processes of nobody racing for names while the object lives, started with it (as ProcessAsUser,
// so while the process runs no other thread): each, round after round, puts the next kind of
// kinds at each of places where nothing stands, and with removeAgain removes it again at once;
// until the file stop exists. They race at the lowest priority (raceAtLowestPriority). The
// destructor stops them and waits.
class PlantingAsNobody {
public:
    PlantingAsNobody(int processes, const std::vector<std::string>& places, const std::vector<Planted>& kinds,
                     bool removeAgain, const std::string& stop);
    ~PlantingAsNobody();
    PlantingAsNobody(const PlantingAsNobody&) = delete;
    PlantingAsNobody& operator=(const PlantingAsNobody&) = delete;

    // True once one of them ended before being stopped (it could not become nobody).
    bool anyEnded();
    // Stops them (makes the file stop) and waits for their end; answers each one's result: 0 when
    // it put something somewhere at least once, kNobodyUnavailable when it never could, -1 when it
    // did not end normally.
    std::vector<int> stop();
    // Stops them and waits for their end; true when none of them could put anything anywhere.
    bool stopAndTellWhetherNoneReached();

private:
    std::string mStop;
    std::vector<ProcessAsUser> mPlanters;
};

}  // namespace testing_support
