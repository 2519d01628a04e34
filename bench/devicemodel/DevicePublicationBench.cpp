// The device list against the device service stand-in with N simulated drives: the time from the
// list's start to all N drives published.
//
// BM_PublishAfterRegistration makes the first registration attempt at once (the list's own timer
// makes it half a second after the start); BM_PublishFromStart leaves it to the timer, so its
// figure includes that half second.

#include "Controllers/DeviceArrayController.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/ClientRootOwner.h"
#include "service/DriveRecord.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

// One service per drive count, started once and kept for the whole run.
ServiceProcess& serviceWith(int driveCount)
{
    static std::map<int, std::unique_ptr<ServiceProcess>> services;
    auto& service = services[driveCount];
    if (!service) {
        services.clear();
        std::vector<service::DriveRecord> drives;
        const service::DriveFamily families[] = { service::DriveFamily::Standard, service::DriveFamily::Usb3,
                                                  service::DriveFamily::Usb3Combo, service::DriveFamily::Fusion };
        for (int i = 0; i < driveCount; ++i)
            drives.push_back(service::makeDrive(families[i % 4], "drive" + std::to_string(i), i + 2));
        auto started = std::make_unique<ServiceProcess>(ServiceProcess::writeScenario(drives));
        if (!started->start()) {
            std::fprintf(stderr, "the device service did not start:\n%s\n", started->log().c_str());
            std::exit(1);
        }
        services[driveCount] = std::move(started);
    }
    return *services[driveCount];
}

// A run that has not published every drive by then has stalled.
constexpr qint64 kStallMs = 5000;

// Starts a device list and answers the seconds until driveCount drives are published; a negative
// value when they were not all published within kStallMs.
double publishOnce(int driveCount, bool registerAtOnce)
{
    // A fresh client root per run, as a program starting.
    ClientRootOwner root;
    auto list = std::make_unique<DeviceArrayController>();
    QElapsedTimer clock;
    clock.start();
    list->start();
    if (registerAtOnce)
        list->fireTimer();
    while (list->availableDevices().size() < driveCount && clock.elapsed() < kStallMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool done = list->availableDevices().size() == driveCount;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    list.reset();  // deregisters; the root goes with this run
    return done ? seconds : -1;
}

void runPublication(benchmark::State& state, bool registerAtOnce)
{
    const int driveCount = int(state.range(0));
    serviceWith(driveCount);
    for (auto _ : state) {
        const double seconds = publishOnce(driveCount, registerAtOnce);
        if (seconds < 0) {
            state.SkipWithError("not every drive was published within 5 s");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["drives"] = driveCount;
}

void BM_PublishAfterRegistration(benchmark::State& state) { runPublication(state, true); }
void BM_PublishFromStart(benchmark::State& state) { runPublication(state, false); }

}  // namespace

BENCHMARK(BM_PublishAfterRegistration)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PublishFromStart)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    Sandbox sandbox;  // private HOME and system root, as for the tests
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
