/*
 * Tests the trace log, which formats lines in the manner of printf and appends them to a named
 * file under the home's Library/Logs while tracing is on. The usual order is to store a name,
 * switch tracing on, write, switch it off and read the file back. Name and switch are shared by
 * the whole process, so tests use names of their own and switch tracing off again. The later tests
 * cover the budgets that hold back floods of lines caused by messages, some with PeerLineClock
 * controlling the time.
 */
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/LogFile.h"
#include "platform/LogRateLimit.h"
#include "platform/SystemLog.h"
#include "tests/support/Fork.h"
#include "tests/support/PeerLineClock.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::readFile;

namespace {

// An empty name gives ".log", which WithoutAStoredNameTheLogHasAnEmptyName relies on.
std::string logPath(const std::string& name)
{
    return Sandbox::current().home() + "/Library/Logs/" + name + ".log";
}

// How many lines of text hold piece.
int linesWith(const std::string& text, const std::string& piece)
{
    std::istringstream lines(text + "\n");
    int found = 0;
    // getline drops the line end, so it is put back before searching. A piece ending in "\n" thus
    // matches at the end of a line only, which lets tests tell a bare line from one with a suffix.
    for (std::string line; std::getline(lines, line);)
        found += (line + "\n").find(piece) != std::string::npos ? 1 : 0;
    return found;
}

}  // namespace

TEST(ZVTrace, OffWritesNothingAndCreatesNoFile)
{
    // Despite its name, this call stores the given name for the log as well as returning it.
    // Tracing has to be off at this point, as the other tests leave it.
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
    // Switching on again must append: the first line is still expected in the file afterwards.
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
    // The mask leaves the permission bits without the file type: the owner may read and write,
    // nobody else anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ZVTrace, OutsideTextWithPercentIsWrittenAsItIs)
{
    ZVGetLogFileName("TracePercent");
    ZVEnableTrace(true);
    // The conversions sit in an argument, not in the format, so they must reach the file as plain
    // text. If the finished line were used as a format again, %s and %n would read and write
    // through arguments that do not exist.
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
    // The process id stands in brackets right before the message.
    const std::string pid = "[" + std::to_string(getpid()) + "] shape";
    EXPECT_NE(text.find(pid), std::string::npos) << text;
    // The fifth character is the dash after a four-digit year, as in 2026-01-01.
    EXPECT_EQ(text.substr(4, 1), "-");
}

TEST(ZVTrace, LongNameIsCutTo255Bytes)
{
    const std::string name(300, 'n');
    EXPECT_EQ(std::string(ZVGetLogFileName(name.c_str())), std::string(255, 'n'));
}

TEST(ZVTrace, UnopenableLogKeepsStandardError)
{
    // Without the folder the log file cannot be opened, which is the failure this test needs.
    std::filesystem::remove_all(Sandbox::current().home() + "/Library/Logs");
    struct stat before {};
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    ZVGetLogFileName("Missing");
    ZVEnableTrace(true);
    ZVTrace("goes to the old standard error");
    ZVEnableTrace(false);
    struct stat after {};
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    // Inode and device together identify a file. If both are unchanged, descriptor 2 still refers
    // to what it did before tracing was switched on and off.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

TEST(ZVTrace, EarlierLogFileBecomesOwnerOnly)
{
    // The file starts out readable by everyone. Tracing must narrow its mode and still keep its
    // text.
    testing_support::writeFile(logPath("TraceEarlier"), "earlier line\n", 0644);
    ZVGetLogFileName("TraceEarlier");
    ZVEnableTrace(true);
    ZVTrace("later line");
    ZVEnableTrace(false);
    struct stat info {};
    ASSERT_EQ(stat(logPath("TraceEarlier").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = readFile(logPath("TraceEarlier"));
    // Searching backwards from position 0 can match at the start only, so this checks that the
    // file begins with the earlier line.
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
        // The filler is captured by reference and must outlive the threads, which the joins below
        // ensure.
        threads.emplace_back([thread, &filler] {
            for (int line = 0; line < 200; ++line)
                ZVTrace("thread %d line %d %s end", thread, line, filler.c_str());
        });
    }
    // All threads must finish before tracing is switched off, or their remaining lines would be
    // dropped and the count would fall short of 800.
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
        // From the start of the filler to the end of the line there must be 304 bytes: 300 of
        // filler and 4 for " end". A piece of another thread's line in between would change that
        // or break the ending.
        EXPECT_EQ(line.size() - line.find(filler), filler.size() + 4) << line;
        EXPECT_EQ(line.substr(line.size() - 4), " end");
    }
    // Four threads write 200 lines each, so lost or split lines show in the total.
    EXPECT_EQ(count, 800);
}

TEST(ZVTrace, QuotedTextCannotStartALineOfItsOwn)
{
    ZVGetLogFileName("TraceQuoted");
    ZVEnableTrace(true);
    // A name sent by another process, made to look like a second line and to clear a terminal.
    ZVLog("Root name: %s", "peer\n2026-01-01 00:00:00.000 zerva_kz_service[1] forged\r\t\x1b[2J\x7f");
    // A line end that the message brings itself must not produce an empty line after it.
    ZVTrace("ends with a line end\n");
    // Quoted, its tabs are escaped too, so that they cannot push the rest of the line out of sight;
    // the format's own tab stays.
    ZVTrace("Service result Name:\t %s", platform::logQuote("a name\t\t\tand more").c_str());
    ZVEnableTrace(false);
    const std::string text = readFile(logPath("TraceQuoted"));
    // Line end, carriage return, escape and delete become visible escapes, so the forged part
    // stays inside its line. The tab is kept, unlike in the text that went through logQuote.
    EXPECT_NE(text.find("Root name: peer\\n2026-01-01 00:00:00.000 zerva_kz_service[1] forged\\r\t\\x1b[2J\\x7f\n"),
        std::string::npos) << text;
    EXPECT_NE(text.find("ends with a line end\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] Service result Name:\t a name\\t\\t\\tand more\n"), std::string::npos) << text;
    // Three calls, three line ends: none of the quoted ones got through and none was doubled.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

TEST(ZVTrace, ALinkInTheLogsPlaceIsNeverWrittenThrough)
{
    const std::string victim = Sandbox::current().folder() + "/trace-victim";
    testing_support::writeFile(victim, "precious\n", 0644);
    std::filesystem::create_directories(Sandbox::current().home() + "/Library/Logs");
    // Creating a symbolic link fails if the name is taken, so an earlier file is removed first.
    std::filesystem::remove(logPath("TraceLinked"));
    std::filesystem::create_symlink(victim, logPath("TraceLinked"));
    ZVGetLogFileName("TraceLinked");
    ZVEnableTrace(true);
    ZVTrace("must not reach the victim");
    ZVEnableTrace(false);
    // The target keeps its text, and the link is neither replaced nor removed; the line is simply
    // not written there.
    EXPECT_EQ(readFile(victim), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(logPath("TraceLinked")));
}

TEST(ZVTrace, WithoutAStoredNameTheLogHasAnEmptyName)
{
    std::filesystem::create_directories(Sandbox::current().home() + "/Library/Logs");
    // Runs in a child so that the empty name and the switched-on tracing end with it and do not
    // reach the other tests.
    const pid_t child = testing_support::forkSingleThreaded();
    if (child == 0) {
        ZVGetLogFileName("");
        ZVEnableTrace(true);
        ZVTrace("traced before a name was stored");
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // program.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_NE(readFile(logPath("")).find("traced before a name was stored\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(logPath(program_invocation_short_name))) << "not named after the program";
}

TEST(ZVTrace, TheLogIsRenewedAtItsLimitWithOneOlderFileKept)
{
    ZVGetLogFileName("TraceRenewed");
    ZVEnableTrace(true);
    const std::string filler(1000, 'r');
    // Whole-number arithmetic: a limit of 1000000, for instance, would give 1000 * 5 / 2 = 2500
    // lines. Each line is a little longer than its 1000 bytes of filler, so the log passes its
    // limit twice.
    const int lines = static_cast<int>(platform::kLogFileLimit / 1000 * 5 / 2);  // two and a half files
    for (int line = 0; line < lines; ++line)
        ZVTrace("line %d %s", line, filler.c_str());
    ZVEnableTrace(false);

    const std::string current = logPath("TraceRenewed");
    const std::string older = current + ".1";
    EXPECT_LE(std::filesystem::file_size(current), platform::kLogFileLimit);
    EXPECT_LE(std::filesystem::file_size(older), platform::kLogFileLimit);
    // The older file must lack less than two fillers to the limit, so it was set aside because it
    // was nearly full and not earlier.
    EXPECT_GT(std::filesystem::file_size(older), platform::kLogFileLimit - 2 * filler.size()) << "renewed when full";
    // The second renewal replaces the file kept by the first, and the first lines go with it.
    EXPECT_EQ(readFile(older).find("line 0 "), std::string::npos) << "the oldest lines are gone";
    EXPECT_NE(readFile(current).find("line " + std::to_string(lines - 1) + " " + filler + "\n"), std::string::npos);
}

// Each kind of line (its format) of a user has a budget of its own: a flood of one kind is counted
// instead of repeated and leaves the other kind of the same user its whole burst.
TEST(ZVTrace, LinesCausedByPeersAreCountedInsteadOfRepeated)
{
    PeerLineClock clock;
    // Any id other than this process's own will do; no such user has to exist.
    const uid_t otherUser = geteuid() + 1;
    const std::string causer = "(caused by user " + std::to_string(otherUser) + ")";
    ZVGetLogFileName("TracePeer");
    ZVEnableTrace(true);
    constexpr int kFlood = 1000;
    for (int line = 0; line < kFlood; ++line)
        ZVTraceFromPeer(otherUser, "Refused %s from a peer", "Command_Flood");
    for (int line = 0; line < 100; ++line)
        ZVTraceFromPeer(otherUser, "Another kind %d", line);
    // Has the format of the flood but is written without a peer, so the exhausted budget must not
    // stop it.
    ZVTrace("Refused %s from a peer", "a line of this process's own");
    // This copy is taken before the clock moves, so the burst can be counted apart from the lines
    // that follow the pause.
    const std::string flooded = readFile(logPath("TracePeer"));
    // One interval later the next line passes, after the count of those held back.
    clock.advance(platform::LogRateLimit::kInterval);
    ZVTraceFromPeer(otherUser, "Refused %s from a peer", "the next command");
    ZVEnableTrace(false);

    const std::string text = readFile(logPath("TracePeer"));
    constexpr int kBurst = static_cast<int>(platform::LogRateLimit::kBurst);
    EXPECT_NE(text.find("] Refused Command_Flood from a peer " + causer + "\n"), std::string::npos) << "the line names its causer";
    EXPECT_EQ(linesWith(flooded, "] Refused Command_Flood from a peer " + causer), kBurst);
    EXPECT_EQ(linesWith(flooded, "] Another kind "), kBurst) << "the flood of one kind leaves the other its burst";
    EXPECT_EQ(linesWith(text, "] Further similar lines suppressed (caused by user " + std::to_string(otherUser)
                                  + "; kind Refused %s from a peer; "), 1)
        << "the hold-back of each kind is told once, naming it";
    EXPECT_EQ(linesWith(text, "; kind Another kind %d; "), 1);
    EXPECT_EQ(linesWith(flooded, " similar lines suppressed " + causer), 0) << "no count before the next line passes";
    // The count covers what was held back: 1000 lines less the burst. With a burst of 30 it would
    // be 970.
    const std::string countLine = "] " + std::to_string(kFlood - kBurst) + " similar lines suppressed " + causer + "\n";
    const auto counted = text.find(countLine);
    ASSERT_NE(counted, std::string::npos) << text.substr(flooded.size());
    // Cuts the text to what follows the count line. Its first line must have the expected message
    // at its first closing bracket, the one after the process id, so nothing stands between the
    // count and the line that passed.
    const std::string afterCount = text.substr(text.find('\n', counted) + 1);
    EXPECT_EQ(afterCount.substr(0, afterCount.find('\n')).find("] Refused the next command from a peer " + causer),
        afterCount.find(']')) << "the count comes right before the line that passed";
    EXPECT_NE(text.find("] Refused a line of this process's own from a peer\n"), std::string::npos)
        << "lines of this process's own are never held back";
}

// While a message's cause is set, what the program writes with ZVTrace is that message's doing: a
// flood of one user's messages writes a bounded number of the program's lines, in the program's
// own words, and leaves the lines of other formats and of other users, and the program's own lines
// outside any message, written.
TEST(ZVTrace, UnderAMessagesCauseTheProgramsLinesCountAgainstItsSenderAndFormat)
{
    const uid_t flooder = 65534;
    const uid_t thirdUser = 4242;
    // The clock is not advanced in this test, so nothing is earned back during the flood and
    // exactly one burst can be expected.
    PeerLineClock clock;
    ZVGetLogFileName("TraceCause");
    ZVEnableTrace(true);
    constexpr int kFlood = 1000;
    for (int message = 0; message < kFlood; ++message) {
        // The cause holds for the rest of its block and ends with it, one per message here. The
        // loop of 'own' lines further down therefore runs without a cause.
        const ZVTraceCause cause(flooder);
        ZVTrace("Service result Name:\t %s", "'flood'");
    }
    {
        // The same user with another format: the flood has used up the budget of the other format,
        // not this one.
        const ZVTraceCause cause(flooder);
        ZVTrace("Device name changed");
    }
    {
        // The reverse case, with the flood's format and another user.
        const ZVTraceCause cause(thirdUser);
        ZVTrace("Service result Name:\t %s", "'third'");
    }
    for (int line = 0; line < 100; ++line)
        ZVTrace("Service result Name:\t %s", "'own'");
    ZVEnableTrace(false);

    const std::string text = readFile(logPath("TraceCause"));
    constexpr int kBurst = static_cast<int>(platform::LogRateLimit::kBurst);
    // The piece ends with the line end, so it also shows that these lines carry no "(caused by
    // ...)" suffix, unlike those written with ZVTraceFromPeer.
    EXPECT_EQ(linesWith(text, "] Service result Name:\t 'flood'\n"), kBurst) << "written as the program writes them";
    // The notice quotes the format, so the tab that the lines contain as a tab appears here as a
    // backslash and a t.
    EXPECT_EQ(linesWith(text, "] Further similar lines suppressed (caused by user 65534; kind Service result Name:\\t %s; "), 1)
        << text.substr(0, 2000);
    EXPECT_EQ(linesWith(text, "] Device name changed\n"), 1) << "another format of the same user";
    EXPECT_EQ(linesWith(text, "] Service result Name:\t 'third'\n"), 1) << "another user's line";
    EXPECT_EQ(linesWith(text, "] Service result Name:\t 'own'\n"), 100) << "no message caused these";
    EXPECT_EQ(linesWith(text, "(caused by"), 1) << "only the notice names the causer";
}

TEST(ZVTrace, AFloodOfOneUserHoldsBackNoLineOfAnother)
{
    const uid_t flooder = 65534;
    const uid_t thirdUser = 4242;
    // The test needs three separate users: the flooder, the third user and this process.
    if (geteuid() == flooder || geteuid() == thirdUser)
        GTEST_SKIP() << "this process runs as one of the test's users";
    ZVGetLogFileName("TraceUsers");
    ZVEnableTrace(true);
    // Uses up the flooder's budget before the other users start writing.
    for (int line = 0; line < 1000; ++line)
        ZVTraceFromPeer(flooder, "Renamed drive %s to %s", "8", "flood");
    // Has to fit within the third user's own budget, since all 40 lines are expected in the log.
    constexpr int kRenames = 40;
    for (int rename = 0; rename < kRenames; ++rename) {
        // The three sources alternate with the same format, so a budget shared between users would
        // drop some of the third user's lines.
        ZVTraceFromPeer(flooder, "Renamed drive %s to %s", "8", "flood");
        ZVTraceFromPeer(thirdUser, "Renamed drive %s to %s", "8", ("third " + std::to_string(rename)).c_str());
        ZVTrace("Renamed drive %s to %s", "8", ("own " + std::to_string(rename)).c_str());
    }
    ZVEnableTrace(false);

    const std::string text = readFile(logPath("TraceUsers"));
    EXPECT_EQ(linesWith(text, "] Renamed drive 8 to third "), kRenames) << "the third user's lines are all written";
    EXPECT_EQ(linesWith(text, "(caused by user 4242)\n"), kRenames) << "each names its user";
    EXPECT_EQ(linesWith(text, "] Renamed drive 8 to own "), kRenames) << "this process's own lines are never held back";
    EXPECT_GT(linesWith(text, "] Renamed drive 8 to flood (caused by user 65534)"), 0);
    // Real time passes here and may earn the flooder a few extra lines, so the bounds are loose:
    // some of the 1040 lines, but fewer than 500.
    EXPECT_LT(linesWith(text, "] Renamed drive 8 to flood"), 1000 / 2);
    EXPECT_EQ(text.find("suppressed (caused by user 4242"), std::string::npos);
}

// A message's lines count against its sender's budget whoever that is, root and this process's own
// user too (root's status item asking every drive again at each change another user makes), while
// the lines that no message caused are never held back.
TEST(ZVTrace, AMessagesLinesCountAgainstItsSenderWhoeverItIsAndOwnLinesNever)
{
    ZVGetLogFileName("TraceSenders");
    ZVEnableTrace(true);
    constexpr int kLines = 200;
    // As a set, it holds one entry when the test runs as root. Otherwise user 0 would be handled
    // twice and its lines counted double.
    const std::set<uid_t> senders = { geteuid(), 0 };
    // Taken before the first line so that the whole time in which lines can be earned is measured.
    const auto start = std::chrono::steady_clock::now();
    for (const uid_t sender : senders) {
        for (int line = 0; line < kLines; ++line) {
            ZVTraceFromPeer(sender, "drive %d: asked its name by user %u", line, static_cast<unsigned>(sender));
            ZVTrace("own line %u %d", static_cast<unsigned>(sender), line);
        }
    }
    // The number of intervals that passed, rounded up: two and a half intervals count as 2 + 1 =
    // 3. That many lines may pass in addition to the burst on a slow machine.
    const auto earned = static_cast<int>((std::chrono::steady_clock::now() - start) / platform::LogRateLimit::kInterval) + 1;
    ZVEnableTrace(false);

    const std::string text = readFile(logPath("TraceSenders"));
    for (const uid_t sender : senders) {
        const std::string user = std::to_string(sender);
        const int written = linesWith(text, "asked its name by user " + user + " (caused by user " + user + ")");
        EXPECT_GT(written, 0) << user;
        // An upper bound and not an exact count, because the budget refills while the loop runs.
        // That some lines were held back shows in the single notice checked next.
        EXPECT_LE(written, static_cast<int>(platform::LogRateLimit::kBurst) + earned) << user;
        EXPECT_EQ(linesWith(text, "] Further similar lines suppressed (caused by user " + user + "; "), 1) << user;
        // The space after the id keeps user 10 from also matching the lines of user 100.
        EXPECT_EQ(linesWith(text, "] own line " + user + " "), kLines) << "never held back";
    }
}
