/*
 * Tests running a command line through the shell, with its output and status, and quoting a text
 * into one shell word. Both use tables of cases fed to one parameterised test, with a few separate
 * tests for special input. Quoting is judged mainly by its effect: the quoted text goes through
 * the shell and must come back unchanged.
 */
#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "tests/support/Sandbox.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

struct CommandCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::string commandLine;
    bool merge;
    // A string with its own length, because expected output may contain NUL bytes.
    std::string expectedOutput;
    int expectedStatus;
};

// Found by the test library through the argument's type; failures then show the case name instead
// of raw bytes.
void PrintTo(const CommandCase& value, std::ostream* out)
{
    *out << value.name;
}

class RunShortCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(RunShortCommand, ReturnsOutputAndStatus)
{
    int status = -1;
    EXPECT_EQ(ZVRunShortCommand(GetParam().commandLine, &status, GetParam().merge), GetParam().expectedOutput);
    EXPECT_EQ(status, GetParam().expectedStatus);
}

// The shell reports a program it cannot find as 127, and death by a signal as 128 plus its number:
// 9 gives 137, 15 gives 143. The NUL case passes the length 4 explicitly, since a string built
// from the pointer alone would end after "a".
INSTANTIATE_TEST_SUITE_P(Cases, RunShortCommand,
    testing::Values(CommandCase { "standardErrorApart", "echo out; echo err >&2", false, "out\n", 0 },
        CommandCase { "standardErrorMerged", "echo out; echo err >&2", true, "out\nerr\n", 0 },
        CommandCase { "nothingPrinted", "true", false, "", 0 },
        CommandCase { "exitCode", "echo partial; exit 3", false, "partial\n", 3 },
        CommandCase { "exitCodeMerged", "echo oops >&2; exit 42", true, "oops\n", 42 },
        CommandCase { "missingProgram", "/nonexistent/program", false, "", 127 },
        // A command ended by a signal is not a success.
        CommandCase { "shellKilled", "kill -9 $$", false, "", 128 + 9 },
        CommandCase { "childKilled", "sh -c 'kill -15 $$'", false, "", 128 + 15 },
        CommandCase { "line2000Bytes", "head -c 2000 /dev/zero | tr '\\0' x; echo", false, std::string(2000, 'x').append("\n"), 0 },
        CommandCase { "nulBytesKept", "printf 'a\\000b\\000'", false, std::string("a\0b\0", 4), 0 },
        CommandCase { "binaryOutput", "printf '\\377\\376'", false, "\xff\xfe", 0 }),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST(RunShortCommand, StatusPointerMayBeNull)
{
    EXPECT_EQ(ZVRunShortCommand("echo hi"), "hi\n");
}

TEST(RunShortCommand, LineWithNulByteIsNotRun)
{
    const std::string marker = Sandbox::current().folder() + "/marker";
    // The length 7 covers the NUL and "; true". Were the line cut at the NUL, the touch before it
    // would still run and create the marker, so the file's absence shows that nothing ran.
    const std::string line = "touch " + ZVQuotedShellWord(marker) + std::string("\0; true", 7);
    int status = 0;
    EXPECT_EQ(ZVRunShortCommand(line, &status), "");
    // Status began as 0, so 255 shows that the refusal was reported through it.
    EXPECT_EQ(status, 255);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

class QuotedShellWord : public testing::TestWithParam<std::string> {};

TEST_P(QuotedShellWord, RoundTripsThroughTheShellAsOneWord)
{
    const std::string marker = Sandbox::current().folder() + "/pwned";
    std::string text = GetParam();
    // Each search starts from the beginning again, so the loop ends because the inserted path does
    // not itself contain MARKER.
    for (auto at = text.find("MARKER"); at != std::string::npos; at = text.find("MARKER"))
        text.replace(at, 6, marker);

    int status = -1;
    // If the text fell apart into several words, printf would fill its format with the wrong ones
    // and repeat it, and the output would differ. An empty text must still count as a word and
    // gives "|end".
    const std::string output = ZVRunShortCommand("printf '%s|%s' " + ZVQuotedShellWord(text) + " end", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, text + "|end");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The cases cover quotes that would close the quoting early, substitutions that would create the
// marker, wildcards, variables, operators, and words that look like options or formats.
INSTANTIATE_TEST_SUITE_P(NastyTexts, QuotedShellWord,
    testing::Values(std::string(), "plain", "two words", "it's", "'", "''", "a'\\''b", "\\", "\\'", "\"", "\"'\"",
        "$(touch MARKER)", "`touch MARKER`", "'; touch MARKER; '", "a\nb\n", "\t", "*", "?", "[a-z]", "~",
        "-n", "--", "%s %d %n", "$HOME", "${HOME}", "!!", "a&b|c>d<e", "#comment", "\xc3\xa9 \xe2\x82\xac",
        "Zerva Drivestead/Volumes/My 'Drive'"),
    [](const testing::TestParamInfo<std::string>& info) { return testing_support::textCaseName(info.index, info.param); });

TEST(ZVQuotedShellWord, Form)
{
    // A quote inside the text closes the quoted part, is added as an escaped quote, and opens the
    // next part.
    EXPECT_EQ(ZVQuotedShellWord("a'b"), "'a'\\''b'");
    EXPECT_EQ(ZVQuotedShellWord(""), "''");
}
