#pragma once

#include "tests/service/ForeignClient.h"
#include "tests/support/ServiceProcess.h"

#include "dispatcher/DispatcherOutbox.h"
#include "service/DriveRecord.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// The scenario of the service's timing programs: one standard drive, "8" (in the current sandbox).
inline std::string timingScenario()
{
    return ServiceProcess::writeScenario({ service::makeDrive(service::DriveFamily::Standard, "8", 4) });
}

// Starts service; false, with its log on standard error, when it did not start.
inline bool startTimedService(ServiceProcess& service)
{
    if (service.start())
        return true;
    std::fprintf(stderr, "the service did not start:\n%s\n", service.log().c_str());
    return false;
}

// The median of values (0 without any).
inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// How long the service took to answer one client, for the service's timing programs.
struct AnswerTimes {
    std::vector<double> milliseconds;
    int unanswered = 0;

    // One round trip of client to drive "8"; an answer that takes more than 30 s counts as none.
    // Sent waiting in the socket's queue of senders, or, withoutWaiting, as our programs send
    // (ForeignClient::sendAsOurProgramsDo): while the socket is full, tried again after 1 ms, and
    // twice as long after each try that found it full, up to DispatcherOutbox::kLongestBackOff (a
    // port's retries of kept texts); the time to send counts.
    void timeOneCall(ForeignClient& client, bool withoutWaiting = false)
    {
        using Clock = std::chrono::steady_clock;
        const std::size_t before = client.count("Command_GetDeviceName_Result");
        const Clock::time_point start = Clock::now();
        if (!withoutWaiting)
            client.send("8", "Command_GetDeviceName");
        for (std::chrono::milliseconds pause(1); withoutWaiting && !client.sendAsOurProgramsDo("8", "Command_GetDeviceName");
             pause = std::min(pause * 2, DispatcherOutbox::kLongestBackOff)) {
            if (Clock::now() - start > std::chrono::seconds(30)) {
                ++unanswered;
                return;
            }
            std::this_thread::sleep_for(pause);
        }
        if (!client.waitForCount("Command_GetDeviceName_Result", before + 1, std::chrono::seconds(30))) {
            ++unanswered;
            return;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    // The median, the 90th percentile and the worst time (0 without answers).
    double median() { return percentile(50); }
    double p90() { return percentile(90); }
    double percentile(int percent)
    {
        std::sort(milliseconds.begin(), milliseconds.end());
        return milliseconds.empty() ? 0 : milliseconds[milliseconds.size() * static_cast<std::size_t>(percent) / 100];
    }
    // How many took longer than limit.
    std::size_t longerThan(double limitMilliseconds) const
    {
        return static_cast<std::size_t>(std::count_if(milliseconds.begin(), milliseconds.end(),
                                                      [limitMilliseconds](double each) { return each > limitMilliseconds; }));
    }
    double worst() const
    {
        return milliseconds.empty() ? 0 : *std::max_element(milliseconds.begin(), milliseconds.end());
    }
};
