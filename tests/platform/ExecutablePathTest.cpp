/*
 * Checks that executablePath gives the absolute path of the running test program, as Linux reports
 * it through /proc/self/exe.
 */
#include "platform/ExecutablePath.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(ExecutablePath, IsTheRunningProgramsOwnFile)
{
    const auto path = platform::executablePath();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(fs::path(*path).is_absolute()) << *path;
    EXPECT_EQ(*path, fs::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe")) << *path;
    // Ties the test to the binary's name: renaming the test program means changing this line.
    EXPECT_EQ(fs::path(*path).filename(), "platform_tests");
}
