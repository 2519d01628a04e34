#include "OtherUser.h"

#include "Sandbox.h"
#include "WaitFor.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace testing_support {

namespace {

// Puts one entry of kind at place; false when something stands there or it cannot be made.
bool plant(const std::string& place, Planted kind)
{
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

}  // namespace

int runAsNobody(const std::function<int()>& body)
{
    return runAsUser(kNobody, body);
}

int runAsUser(uid_t uid, const std::function<int()>& body)
{
    for (const std::string& folder : { Sandbox::current().folder(), Sandbox::current().root() }) {
        if (chmod(folder.c_str(), 0711) != 0)
            return kNobodyUnavailable;
    }
    const pid_t child = fork();
    if (child < 0)
        return kNobodyUnavailable;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(uid) != 0)
            _exit(kNobodyUnavailable);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int keepMakingAsNobody(const std::string& folder, const std::string& stop)
{
    return keepPlantingAsNobody({ folder }, { Planted::Folder }, false, stop);
}

int keepPlantingAsNobody(const std::vector<std::string>& places, const std::vector<Planted>& kinds, bool removeAgain,
                         const std::string& stop)
{
    return runAsNobody([&] {
        umask(0);
        bool planted = false;
        const auto end = std::chrono::steady_clock::now() + kPatience;
        for (std::size_t round = 0; access(stop.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end; ++round) {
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
    });
}

PlantingAsNobody::PlantingAsNobody(int processes, const std::vector<std::string>& places, const std::vector<Planted>& kinds,
                                   bool removeAgain, const std::string& stop)
    : mStop(stop), mResults(std::make_unique<std::atomic<int>[]>(processes)), mProcesses(processes)
{
    for (int index = 0; index < processes; ++index) {
        mResults[index] = -1;
        mThreads.emplace_back([this, index, places, kinds, removeAgain] {
            mResults[index] = keepPlantingAsNobody(places, kinds, removeAgain, mStop);
        });
    }
}

PlantingAsNobody::~PlantingAsNobody()
{
    stopAndTellWhetherNoneReached();
}

bool PlantingAsNobody::anyEnded() const
{
    for (int index = 0; index < mProcesses; ++index)
        if (mResults[index] != -1)
            return true;
    return false;
}

bool PlantingAsNobody::stopAndTellWhetherNoneReached()
{
    std::error_code ignored;
    std::filesystem::create_directories(mStop, ignored);
    for (std::thread& thread : mThreads)
        if (thread.joinable())
            thread.join();
    for (int index = 0; index < mProcesses; ++index)
        if (mResults[index] != kNobodyUnavailable)
            return false;
    return true;
}

}  // namespace testing_support
