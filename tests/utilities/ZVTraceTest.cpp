#include "ZVMacUtilities/ZVTrace.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::readFile;

namespace {

std::string logPath(const std::string& name)
{
    return Sandbox::current().home() + "/Library/Logs/" + name + ".log";
}

}  // namespace

TEST(ZVTrace, OffWritesNothingAndCreatesNoFile)
{
    ZVGetLogFileName("TraceOff");
    ZVTrace("nothing %s", "here");
    EXPECT_FALSE(std::filesystem::exists(logPath("TraceOff")));
}

TEST(ZVTrace, OnOffOnAppendsOnlyWhileOn)
{
    ZVGetLogFileName("TraceOnOff");
    ZVEnableTrace(true);
    ZVTrace("first %d", 1);
    ZVEnableTrace(false);
    ZVTrace("while off");
    ZVEnableTrace(true);
    // The reader still takes the older "%@" for "%s"; the compiler's check does not know it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    ZVTrace("second %@", "two");
#pragma GCC diagnostic pop
    ZVEnableTrace(false);

    const std::string text = readFile(logPath("TraceOnOff"));
    EXPECT_NE(text.find("first 1\n"), std::string::npos);
    EXPECT_EQ(text.find("while off"), std::string::npos);
    EXPECT_NE(text.find("second two\n"), std::string::npos);
    EXPECT_LT(text.find("first 1"), text.find("second two"));
    struct stat info {};
    ASSERT_EQ(stat(logPath("TraceOnOff").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ZVTrace, OutsideTextWithPercentIsWrittenAsItIs)
{
    ZVGetLogFileName("TracePercent");
    ZVEnableTrace(true);
    ZVTrace("name: %s", "100% %s %n done");
    ZVEnableTrace(false);
    EXPECT_NE(readFile(logPath("TracePercent")).find("name: 100% %s %n done\n"), std::string::npos);
}

TEST(ZVTrace, LineHasDateProcessAndPid)
{
    ZVGetLogFileName("TraceShape");
    ZVEnableTrace(true);
    ZVTrace("shape");
    ZVEnableTrace(false);
    const std::string text = readFile(logPath("TraceShape"));
    const std::string pid = "[" + std::to_string(getpid()) + "] shape";
    EXPECT_NE(text.find(pid), std::string::npos) << text;
    EXPECT_EQ(text.substr(4, 1), "-");
}

TEST(ZVTrace, LongNameIsCutTo255Bytes)
{
    const std::string name(300, 'n');
    EXPECT_EQ(std::string(ZVGetLogFileName(name.c_str())), std::string(255, 'n'));
}

TEST(ZVTrace, UnopenableLogKeepsStandardError)
{
    std::filesystem::remove_all(Sandbox::current().home() + "/Library/Logs");
    struct stat before {};
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    ZVGetLogFileName("Missing");
    ZVEnableTrace(true);
    ZVTrace("goes to the old standard error");
    ZVEnableTrace(false);
    struct stat after {};
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

TEST(ZVTrace, EarlierLogFileBecomesOwnerOnly)
{
    testing_support::writeFile(logPath("TraceEarlier"), "earlier line\n", 0644);
    ZVGetLogFileName("TraceEarlier");
    ZVEnableTrace(true);
    ZVTrace("later line");
    ZVEnableTrace(false);
    struct stat info {};
    ASSERT_EQ(stat(logPath("TraceEarlier").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = readFile(logPath("TraceEarlier"));
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u);
    EXPECT_NE(text.find("later line\n"), std::string::npos);
}

TEST(ZVTrace, LinesOfSeveralThreadsStayWhole)
{
    ZVGetLogFileName("TraceThreads");
    ZVEnableTrace(true);
    const std::string filler(300, 'x');
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([thread, &filler] {
            for (int line = 0; line < 200; ++line)
                ZVTrace("thread %d line %d %s end", thread, line, filler.c_str());
        });
    }
    for (auto& thread : threads)
        thread.join();
    ZVEnableTrace(false);

    std::istringstream lines(readFile(logPath("TraceThreads")));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const auto start = line.find("] thread ");
        ASSERT_NE(start, std::string::npos) << line;
        EXPECT_EQ(line.size() - line.find(filler), filler.size() + 4) << line;
        EXPECT_EQ(line.substr(line.size() - 4), " end");
    }
    EXPECT_EQ(count, 800);
}
