/*
 * Runs test code as another user in forked children and collects their exit codes. A child's
 * process id is held until its end has been collected once; after that the stored result answers
 * later calls. Racing planters are built from such children: they loop until a stop path appears,
 * so that path must be made before they are waited for.
 */
#include "OtherUser.h"

#include "Fork.h"
#include "Sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace testing_support {

namespace {

// Puts one entry of kind at place; false when something stands there or it cannot be made.
bool plant(const std::string& place, Planted kind)
{
    // Each of these calls fails when the name is already taken, so an entry someone else put there
    // is never replaced or followed.
    switch (kind) {
    case Planted::Folder:
        return mkdir(place.c_str(), 0777) == 0;
    case Planted::Link:
        return symlink((place + ".elsewhere").c_str(), place.c_str()) == 0;
    case Planted::Pipe:
        return mkfifo(place.c_str(), 0666) == 0;
    case Planted::File: {
        const int fd = open(place.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0 && close(fd) == 0;
    }
    }
    return false;
}

// Round after round puts the next kind of kinds at each of places where nothing stands, and with
// removeAgain removes it again at once; until the file stop exists. 0 when it put something
// somewhere at least once, else kNobodyUnavailable.
int keepPlanting(const std::vector<std::string>& places, const std::vector<Planted>& kinds, bool removeAgain,
                 const std::string& stop)
{
    // Clearing the umask gives the planted entries exactly the modes asked for. One kind serves a
    // whole round: with Folder and Link, rounds 0, 1, 2 plant Folder, Link, Folder. The list of
    // kinds must not be empty, and stop must lie where this user can see it, or the loop does not
    // end.
    raceAtLowestPriority();
    umask(0);
    bool planted = false;
    for (std::size_t round = 0; access(stop.c_str(), F_OK) != 0; ++round) {
        const Planted kind = kinds[round % kinds.size()];
        for (const std::string& place : places) {
            if (!plant(place, kind))
                continue;
            planted = true;
            if (removeAgain)
                kind == Planted::Folder ? rmdir(place.c_str()) : unlink(place.c_str());
        }
    }
    return planted ? 0 : kNobodyUnavailable;
}

}  // namespace

ProcessAsUser::ProcessAsUser(uid_t uid, const std::function<int()>& body)
{
    // Mode 0711 lets another user pass through but not list. A failure here leaves no child, and
    // wait() then answers kNobodyUnavailable.
    for (const std::string& folder : { Sandbox::current().folder(), Sandbox::current().root() }) {
        if (chmod(folder.c_str(), 0711) != 0)
            return;
    }
    // Taken before the fork, so the child can notice a parent that died before the death signal
    // was set.
    const pid_t parent = getpid();
    mPid = forkSingleThreaded();
    if (mPid == 0) {
        // The user is changed last, because the groups can no longer be changed once root's rights
        // are gone.
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(uid) != 0)
            _exit(kNobodyUnavailable);
        // Set after the change of user, which clears it: the child never outlives the test.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(kNobodyUnavailable);
        // _exit skips the destructors and exit handlers copied from the parent, such as the
        // sandbox's removal of its folder. Only the low 8 bits arrive: 256 would be read as 0.
        _exit(body());
    }
}

// The source gives up the process id, so its destructor does not kill the child that has moved.
ProcessAsUser::ProcessAsUser(ProcessAsUser&& other) noexcept
    : mPid(std::exchange(other.mPid, -1)), mResult(other.mResult)
{
}

ProcessAsUser::~ProcessAsUser()
{
    // An id of -1 must not reach kill(), where it means every process the caller may signal.
    if (mPid > 0) {
        kill(mPid, SIGKILL);
        wait();
    }
}

bool ProcessAsUser::ended()
{
    int status = 0;
    // Reaping here frees the id, so the result is kept for a later wait().
    if (mPid > 0 && waitpid(mPid, &status, WNOHANG) == mPid) {
        mResult = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        mPid = -1;
    }
    return mPid <= 0;
}

int ProcessAsUser::wait()
{
    int status = 0;
    if (mPid > 0) {
        pid_t waited = -1;
        // A signal handled in this process may interrupt the wait, which is then taken up again.
        while ((waited = waitpid(mPid, &status, 0)) < 0 && errno == EINTR) {
        }
        mResult = waited == mPid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        mPid = -1;
    }
    return mResult;
}

int runAsNobody(const std::function<int()>& body)
{
    return runAsUser(kNobody, body);
}

int runAsUser(uid_t uid, const std::function<int()>& body)
{
    return ProcessAsUser(uid, body).wait();
}

void raceAtLowestPriority()
{
    setpriority(PRIO_PROCESS, 0, 19);
}

PlantingAsNobody::PlantingAsNobody(int processes, const std::vector<std::string>& places, const std::vector<Planted>& kinds,
                                   bool removeAgain, const std::string& stop)
    : mStop(stop)
{
    mPlanters.reserve(processes);
    // Capturing by reference is enough: the fork happens inside this call, and the child keeps its
    // own copy of the arguments.
    for (int index = 0; index < processes; ++index)
        mPlanters.emplace_back(kNobody, [&] { return keepPlanting(places, kinds, removeAgain, stop); });
}

PlantingAsNobody::~PlantingAsNobody()
{
    stop();
}

bool PlantingAsNobody::anyEnded()
{
    return std::any_of(mPlanters.begin(), mPlanters.end(), [](ProcessAsUser& planter) { return planter.ended(); });
}

std::vector<int> PlantingAsNobody::stop()
{
    std::error_code ignored;
    // A folder serves as the stop file, since the planters only test that the path exists. Calling
    // this again is harmless: the folder stands and each wait() repeats its stored result.
    std::filesystem::create_directories(mStop, ignored);
    std::vector<int> results;
    for (ProcessAsUser& planter : mPlanters)
        results.push_back(planter.wait());
    return results;
}

bool PlantingAsNobody::stopAndTellWhetherNoneReached()
{
    const std::vector<int> results = stop();
    return std::all_of(results.begin(), results.end(), [](int result) { return result == kNobodyUnavailable; });
}

}  // namespace testing_support
