#include "Sandbox.h"
#include "ZVTrace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
    ZVTrace("second %@", "two");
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
