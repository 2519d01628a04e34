#include "platform/LogFile.h"
#include "platform/SystemLog.h"

#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using testing_support::readFile;

namespace {

// A log file in the sandbox's log folder; standard error comes back to what it was after.
class LogFile : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(Sandbox::current().home() + "/Library/Logs");
        mSavedStandardError = dup(STDERR_FILENO);
        ASSERT_GE(mSavedStandardError, 0);
    }
    void TearDown() override
    {
        dup2(mSavedStandardError, STDERR_FILENO);
        close(mSavedStandardError);
    }

    // Lines "line <number> xxx..." of about 100 bytes in the log.
    static void writeLines(int first, int count)
    {
        for (int line = first; line < first + count; ++line)
            platform::systemLog("line " + std::to_string(line) + " " + std::string(60, 'x'));
    }

    // The numbers of the lines in the file at path, each checked to be whole.
    static std::vector<int> lineNumbers(const std::string& path)
    {
        std::vector<int> numbers;
        std::istringstream lines(readFile(path));
        for (std::string line; std::getline(lines, line);) {
            const auto start = line.find("] line ");
            EXPECT_NE(start, std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - 61), " " + std::string(60, 'x')) << line;
            if (start != std::string::npos)
                numbers.push_back(std::stoi(line.substr(start + 7)));
        }
        return numbers;
    }

    const std::string mPath = Sandbox::current().home() + "/Library/Logs/"
        + testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    int mSavedStandardError = -1;
};

}  // namespace

TEST_F(LogFile, AFullLogIsRenewedWithOneOlderFileKept)
{
    constexpr std::uint64_t kLimit = 4096;
    ASSERT_TRUE(platform::appendStandardErrorToLogFile(mPath, kLimit));
    writeLines(0, 200);  // about five files' worth

    for (const std::string& path : { mPath, mPath + ".1" }) {
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
        EXPECT_LE(static_cast<std::uint64_t>(info.st_size), kLimit) << path;
        EXPECT_GT(static_cast<std::uint64_t>(info.st_size), kLimit / 2) << path << " was renewed before it was full";
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(mPath + ".2"));
    // The newest lines, in order and whole: the older file ends where the current one starts.
    const std::vector<int> older = lineNumbers(mPath + ".1");
    const std::vector<int> current = lineNumbers(mPath);
    ASSERT_FALSE(older.empty());
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(current.back(), 199);
    EXPECT_EQ(older.back() + 1, current.front());
    EXPECT_EQ(current.back() - current.front() + 1, static_cast<int>(current.size()));
    EXPECT_EQ(older.back() - older.front() + 1, static_cast<int>(older.size()));
}

TEST_F(LogFile, ALineLongerThanTheLimitStillGoesIntoAFreshFile)
{
    ASSERT_TRUE(platform::appendStandardErrorToLogFile(mPath, 100));
    platform::systemLog("short");
    platform::systemLog(std::string(500, 'l'));
    EXPECT_NE(readFile(mPath).find(std::string(500, 'l')), std::string::npos);
    EXPECT_NE(readFile(mPath + ".1").find("short"), std::string::npos);
}

TEST_F(LogFile, RenewingNeverWritesThroughALink)
{
    const std::string victim = mPath + ".victim";
    testing_support::writeFile(victim, "precious\n", 0644);
    std::filesystem::create_symlink(victim, mPath + ".1");  // in the older file's place
    ASSERT_TRUE(platform::appendStandardErrorToLogFile(mPath, 1024));
    writeLines(0, 15);
    EXPECT_FALSE(std::filesystem::is_symlink(mPath + ".1")) << "the link itself was replaced";

    // A link put in the log's own place is not taken as the new file: lines are dropped instead.
    std::filesystem::remove(mPath);
    std::filesystem::create_symlink(victim, mPath);
    writeLines(15, 30);
    EXPECT_EQ(readFile(victim), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(mPath));
    EXPECT_LE(std::filesystem::file_size(mPath + ".1"), 1024u) << "the older file is left as it was";
}
