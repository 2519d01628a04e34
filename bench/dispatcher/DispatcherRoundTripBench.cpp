// A dispatcher command and its answer between two processes over the named ports, against a bare
// Unix datagram ping-pong of the same size between the same two processes. Prints the ratio.
// The bare figure changes with where the scheduler puts the two processes; for comparisons, pin
// both to one processor (taskset -c 2 ...) and take the median of repetitions
// (--benchmark_repetitions=5).
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/ForwarderDispatcherObject.h"
#include "tests/support/DatagramSocket.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace {

std::string gBarePath;

const std::vector<std::string> kArguments = { "17", "Office Backup" };

// The answer handler; counts answers.
class PingTarget : public QObject {
    Q_OBJECT
public:
    int answers = 0;
    Q_INVOKABLE void Command_Ping_Result(const QStringList&) { ++answers; }
};

void BM_DispatcherRoundTrip(benchmark::State& state)
{
    DispatcherRoot root("/bench/dispatcher/client", DispatcherRoot::portTransport());
    PingTarget target;
    ForwarderDispatcherObject forwarder(root, "Bench_client", &target);
    for (auto _ : state) {
        const int before = target.answers;
        root.sendMessageToService("Echo", "Bench_client", "Command_Ping", kArguments);
        while (target.answers == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BM_BareDatagramRoundTrip(benchmark::State& state)
{
    // A datagram as large as the dispatcher command's wire text.
    DispatcherMessage command("Command_Ping", kArguments, "Echo", DispatcherRoot::kServiceRootName, "Bench_client",
                              "/bench/dispatcher/client");
    const std::string payload = command.serializedData();
    const std::string ownPath = gBarePath + ".client";
    unlink(ownPath.c_str());
    const platform::UniqueFd fd = testing_support::bindDatagramSocket(ownPath);
    const platform::UnixSocketAddress peer(gBarePath);
    if (!fd.valid() || !peer.isValid()) {
        state.SkipWithError("cannot bind");
        return;
    }
    std::vector<char> buffer(payload.size() + 1);
    for (auto _ : state) {
        sendto(fd.get(), payload.data(), payload.size(), 0, peer.get(), peer.length());
        recv(fd.get(), buffer.data(), buffer.size(), 0);
    }
    unlink(ownPath.c_str());
}

BENCHMARK(BM_BareDatagramRoundTrip)->UseRealTime();
BENCHMARK(BM_DispatcherRoundTrip)->UseRealTime();

// Prints as usual and keeps the real time per iteration of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    // A private system root, so the benchmark's ports never meet a real service.
    std::string root = (std::filesystem::temp_directory_path() / "zerva-bench-XXXXXX").string();
    if (!mkdtemp(root.data()))
        return 1;
    setenv("ZERVA_ROOT", root.c_str(), 1);
    gBarePath = root + "/bare";

    QCoreApplication application(argc, argv);
    QProcess peer;
    peer.start(QCoreApplication::applicationDirPath() + "/dispatcher_bench_peer", { QString::fromStdString(gBarePath) });
    if (!peer.waitForStarted(5000) || !peer.waitForReadyRead(10000) || !peer.readLine().startsWith("ready 1")) {
        std::fprintf(stderr, "the benchmark peer did not start\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.times["BM_BareDatagramRoundTrip"];
    const double dispatcher = reporter.times["BM_DispatcherRoundTrip"];
    if (bare > 0 && dispatcher > 0)
        std::printf("dispatcher round trip / bare datagram round trip = %.2f\n", dispatcher / bare);

    peer.terminate();
    peer.waitForFinished(5000);
    std::filesystem::remove_all(root);
    return 0;
}

#include "DispatcherRoundTripBench.moc"
