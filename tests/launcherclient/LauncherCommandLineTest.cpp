/*
 * Checks the text form in which launcher commands travel: composing a line from a command word and
 * arguments, splitting such a line back into words, and cutting a launcher's output into reply
 * lines. Composing and splitting are tested against each other as inverses, then each alone
 * against fixed texts. The awkward arguments come from the shared fixture, but no process is
 * started here.
 */
#include "LauncherFixture.h"
#include "launcher/mac/LauncherClient.h"
#include "launcher/mac/LauncherCommandLine.h"

#include <gtest/gtest.h>

using Words = std::vector<std::string>;

TEST(LauncherCommandLine, QuotesEveryArgumentAndEscapesQuotesAndBackslashes)
{
    EXPECT_EQ(composeLauncherCommandLine("ExecuteForEvent", { "SN-1", "Event_ButtonClicked", "encrypted", "3" }),
        R"(ExecuteForEvent "SN-1" "Event_ButtonClicked" "encrypted" "3")");
    EXPECT_EQ(composeLauncherCommandLine("GetActionsList", {}), "GetActionsList");
    // The empty argument must appear as a pair of quotes, or it would vanish and shift the later
    // ones. In the second argument each quote and each backslash gains one backslash, while the
    // blank stays as it is.
    EXPECT_EQ(composeLauncherCommandLine("SetEventAction", { "", R"(a "b" \c)" }),
        R"(SetEventAction "" "a \"b\" \\c")");
}

TEST(LauncherCommandLine, EveryArgumentReadsBackUnchanged)
{
    // The call also creates the markers folder under the temporary folder, although nothing is run
    // in this test.
    const Words arguments = launcher_fixture::trickyArguments();
    const auto words = splitLauncherCommandLine(composeLauncherCommandLine("Execute", arguments));
    ASSERT_TRUE(words);
    Words expected { "Execute" };
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(*words, expected);
}

TEST(LauncherCommandLine, OddCommandWordsAreQuotedSoTheyStayOneWord)
{
    // An empty word would disappear, a word with a blank would become two, and a leading quote
    // would open a quoted word, so all three need quoting in first place too.
    for (const std::string word : { "", "two words", "\"quoted" }) {
        const auto words = splitLauncherCommandLine(composeLauncherCommandLine(word, { "x" }));
        ASSERT_TRUE(words) << word;
        EXPECT_EQ(*words, (Words { word, "x" })) << word;
    }
}

TEST(LauncherCommandLine, SplitsHandWrittenLines)
{
    // An empty list and no value differ: a blank line holds zero words, while a line that ends
    // inside quotes cannot be split at all.
    struct Case {
        const char* text;
        std::optional<Words> words;
    };
    const Case cases[] = {
        { "", Words {} },
        { "   ", Words {} },
        { "GetActionsList", Words { "GetActionsList" } },
        { "a  b ", Words { "a", "b" } },
        { R"(Set "" "")", Words { "Set", "", "" } },
        { R"("a b" c)", Words { "a b", "c" } },
        { R"("say \"hi\"")", Words { "say \"hi\"" } },
        { R"("a\\b")", Words { "a\\b" } },
        { R"("a\nb")", Words { "a\\nb" } },       // a backslash before any other character stays
        { "\"line\nfeed\"", Words { "line\nfeed" } },
        { R"(un"quoted x)", Words { "un\"quoted", "x" } },
        { R"(Cmd "open)", std::nullopt },          // ends inside a quoted word
        { R"(Cmd "ends with escaped quote\")", std::nullopt },
        { R"(Cmd ")", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitLauncherCommandLine(c.text), c.words) << c.text;
}

TEST(LauncherReplyLines, SplitsAtEveryNewlineAndDropsTheRest)
{
    struct Case {
        std::string output;
        Words lines;
    };
    // Only text ended by a newline counts as a line, so a lone newline gives one empty line and an
    // unended tail is lost. A byte that is not valid UTF-8 voids the whole reply, even the good
    // line before it.
    const Case cases[] = {
        { "*OK*\ncom.zerva.EventsActions.drivestead\n", { "*OK*", "com.zerva.EventsActions.drivestead" } },
        { "*OK*\nlast line without newline", { "*OK*" } },
        { "", {} },
        { "no newline at all", {} },
        { "\n", { "" } },
        { "*OK*\n\n\n", { "*OK*", "", "" } },
        { "*OK*\nGrüße\n", { "*OK*", "Grüße" } },
        { "*OK*\n\xff\n", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcherReplyLines(c.output), c.lines) << testing::PrintToString(c.output);
}
