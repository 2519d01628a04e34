// launcher_bench_folder_churn: what another user does to the launch folder in the agent benches,
// as fast as a compiled loop can.
//
//   launcher_bench_folder_churn FOLDER fill COUNT PREFIX     makes COUNT empty files PREFIX0, PREFIX1, ...
//   launcher_bench_folder_churn FOLDER churn SECONDS PAUSE   makes a file and removes it again, over
//                                                            and over for SECONDS, PAUSE ms between
//                                                            two changes (0: none)
//   launcher_bench_folder_churn FOLDER add SECONDS PREFIX    adds empty files without pause for SECONDS
//
// Runs as whoever starts it; prints the number of files made on standard output. Files that
// exist already are skipped. Exit status 1 when FOLDER cannot be opened, 2 on bad arguments.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Makes the empty file name in folder; answers whether it was made.
bool makeFile(int folder, const std::string& name)
{
    const int file = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    close(file);
    return true;
}

long fill(int folder, long count, const std::string& prefix)
{
    long made = 0;
    for (long index = 0; index < count; ++index)
        made += makeFile(folder, prefix + std::to_string(index)) ? 1 : 0;
    return made;
}

// Every change the folder sees is one file made or removed; the time is looked at every 256 files.
long churn(int folder, int seconds, int pauseMilliseconds)
{
    const std::string name = "churn-" + std::to_string(getpid());
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    long made = 0;
    while (Clock::now() < end) {
        for (int burst = 0; burst < (pauseMilliseconds > 0 ? 1 : 256); ++burst) {
            made += makeFile(folder, name) ? 1 : 0;
            if (pauseMilliseconds > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
            unlinkat(folder, name.c_str(), 0);
            if (pauseMilliseconds > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
        }
    }
    return made;
}

long add(int folder, int seconds, const std::string& prefix)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    long made = 0;
    for (long index = 0; Clock::now() < end;) {
        for (int burst = 0; burst < 256; ++burst, ++index)
            made += makeFile(folder, prefix + std::to_string(index)) ? 1 : 0;
    }
    return made;
}

int usage()
{
    std::fprintf(stderr, "usage: launcher_bench_folder_churn FOLDER fill COUNT PREFIX | churn SECONDS PAUSE_MS | add SECONDS PREFIX\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return usage();
    const std::string mode = argv[2];
    const long number = std::atol(argv[3]);
    if (number < 0 || (mode != "fill" && mode != "churn" && mode != "add"))
        return usage();
    const int folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const long made = mode == "fill"  ? fill(folder, number, argv[4])
                      : mode == "add" ? add(folder, static_cast<int>(number), argv[4])
                                      : churn(folder, static_cast<int>(number), std::atoi(argv[4]));
    close(folder);
    std::printf("%ld\n", made);
    return 0;
}
