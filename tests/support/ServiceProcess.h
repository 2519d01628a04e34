#pragma once

#include "service/DriveRecord.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The device service stand-in, zerva_kz_service, run by a test in its sandbox.
//
//     auto path = ServiceProcess::writeScenario({ service::makeDrive(service::DriveFamily::Encrypted, "7", 3) });
//     ServiceProcess service(path);
//     ASSERT_TRUE(service.start());
//     ... talk to "com.zerva.drivestead.service.dispatcherroot" with a DispatcherRoot ...
//     service.control("Control_SetValue", { "7", "Locked", "1" });
//
// The program inherits the sandbox's ZERVA_ROOT and HOME, runs with the test control object
// (--control, commands in service/TestControl.h), records every command the test's own user sends
// in its log (--record; recordOwnCommands(false) leaves them to the log budget, as the installed
// service does) and writes its log to logPath(). The destructor
// stops it; should the test process die first, the kernel ends the service with the thread that
// started it (start it from a thread that lives as long as the test). Plain C++: usable from Qt
// and non-Qt tests alike.
class ServiceProcess {
public:
    // A service for the scenario file at scenarioPath; not started yet.
    explicit ServiceProcess(std::string scenarioPath);
    // Whether the next start records every command of the test's own user (--record; the default).
    void recordOwnCommands(bool record) { mRecordOwnCommands = record; }
    // Stops the service when it runs.
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts the program and waits until its socket exists. False when it ended first (its exit
    // status is then in exitStatus()) or the socket did not appear within timeout.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Sends SIGTERM and waits for the end, at most patience, then ends it with SIGKILL; answers the
    // exit status (the exit code, or 128 plus the signal for a program ended by a signal); -1 when
    // it was not running.
    int stop(std::chrono::milliseconds patience = std::chrono::seconds(10));

    // True while the program runs.
    bool isRunning();
    pid_t pid() const { return mPid; }
    // The exit status of the last run that ended; -1 while none did.
    int exitStatus() const { return mExitStatus; }

    // The service root's socket in the sandbox.
    static std::string socketPath();
    // Where the program writes its log (standard error), and the log so far.
    const std::string& logPath() const { return mLogPath; }
    std::string log() const;
    // The program under the build folder.
    static std::string programPath();

    // Sends one command to the test control object and waits for its "_Result": answers the
    // result's elements (["1", ...] done, ["0", reason] refused), or an empty list when no answer
    // came within timeout.
    std::vector<std::string> control(const std::string& command, const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Writes a scenario file with the drives (at path, or at a fresh file of the sandbox when path
    // is empty) and answers its path. Throws std::runtime_error when it cannot be written.
    static std::string writeScenario(const std::vector<service::DriveRecord>& drives, std::string path = std::string());

private:
    std::string mScenarioPath;
    bool mRecordOwnCommands = true;
    std::string mLogPath;
    pid_t mPid = -1;
    int mExitStatus = -1;
};
