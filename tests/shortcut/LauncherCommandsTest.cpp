/*
 * Checks the manager's launcher functions against two launchers: a recording one that keeps the
 * words it was started with and gives a prepared reply, and the real one. A table of cases
 * describes most functions by a call, the words expected at the launcher and the rule for reading
 * the reply, and the parameterized tests run through it. The remaining tests cover functions and
 * replies that do not fit the table. With the recording launcher the reply has to be set before
 * the call, and the recorded words are read after it.
 */
#include "manager/LauncherCommands.h"

#include "ShortcutFixture.h"
#include "platform/ToolRunner.h"
#include "tests/launcherclient/LauncherFixture.h"

#include <gmock/gmock.h>

#include <functional>

using namespace launcher_fixture;
using namespace shortcut_fixture;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

using Words = std::vector<std::string>;

constexpr const char* kManagerAction = "com.zerva.EventsActions.drivestead";
// Written with a capital Z, unlike the manager's id above. The tests compare ids as exact text, so
// the spelling matters.
constexpr const char* kBackupAction = "com.Zerva.EventsActions.ZervaBackup";
constexpr const char* kCustomAction = "com.Zerva.EventsActions.CustomAction";

// For tests that look at the words sent and choose the reply themselves; no real launcher takes
// part.
class RecordedCommandsTest : public LauncherTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, and the recording launcher is then put in place on top of
        // it.
        LauncherTest::SetUp();
        useRecordingLauncher();
    }
    // The one launcher run recorded so far.
    Words onlyCall()
    {
        const auto calls = launcherCalls();
        EXPECT_EQ(calls.size(), 1u);
        // EXPECT does not end the function, and front() on an empty list is undefined, so a
        // missing run gives an empty list that fails the caller's comparison.
        return calls.empty() ? Words() : calls.front();
    }
};

// For tests of what the real launcher answers, with the manager registered as an application; the
// list test expects the manager's action to be offered.
class RealLauncherCommandsTest : public LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        useRealLauncher();
        registerManagerApplication();
    }
};

// One call of a builder: what it answered and its text outputs.
struct Outcome {
    bool answer = false;
    // In the order of the function's output parameters; empty for functions without any.
    Words outputs;
};

struct BuilderCase {
    const char* name;
    // Stored as a function so that the launcher runs inside the test, after the reply has been
    // set, and not while the table is built.
    std::function<Outcome()> call;
    Words expectedCommand;  // command word and arguments as the launcher receives them
    size_t outputCount;
    // True where the OK line must be the first line of the reply, as for the Get commands; false
    // where it may also stand further down.
    bool firstLineRule;     // else the any-line rule
};

// GoogleTest finds this by its argument type and prints the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const BuilderCase& builder, std::ostream* out)
{
    *out << builder.name;
}

// Gives the call count strings that already hold "stale", so an output the function leaves
// untouched shows up in both the success and the failure test.
Outcome withOutputs(size_t count, const std::function<bool(Words&)>& call)
{
    Words outputs(count, "stale");
    const bool answer = call(outputs);
    return { answer, outputs };
}

std::vector<BuilderCase> builderCases()
{
    // The arguments differ within a case, so swapped ones are noticed, and the empty ones must
    // arrive as words of their own.
    return {
        { "GetBlinkPreference", [] { return Outcome { LauncherGetBlinkPreference(), {} }; }, { "GetBlinkPreference" }, 0, true },
        { "Execute", [] { return Outcome { LauncherExecute("id", { "a", "", "c" }), {} }; }, { "Execute", "id", "a", "", "c" }, 0, false },
        { "SetEcoStatus", [] { return Outcome { LauncherSetEcoStatus("a", "b", "c"), {} }; }, { "SetEcoStatus", "a", "b", "c" }, 0, false },
        { "SetBuzzerStatus", [] { return Outcome { LauncherSetBuzzerStatus("a", "b"), {} }; }, { "SetBuzzerStatus", "a", "b" }, 0, false },
        { "SetLEDStatus", [] { return Outcome { LauncherSetLEDStatus("a", "b"), {} }; }, { "SetLEDStatus", "a", "b" }, 0, false },
        { "SetButtonStatus", [] { return Outcome { LauncherSetButtonStatus("a", "b"), {} }; }, { "SetButtonStatus", "a", "b" }, 0, false },
        { "SetAlertStatus", [] { return Outcome { LauncherSetAlertStatus("a", "b"), {} }; }, { "SetAlertStatus", "a", "b" }, 0, false },
        { "SetMailSubject", [] { return Outcome { LauncherSetMailSubject("a", "b"), {} }; }, { "SetMailSubject", "a", "b" }, 0, false },
        { "SetMailAddress", [] { return Outcome { LauncherSetMailAddress("a", "b", "c"), {} }; }, { "SetMailAddress", "a", "b", "c" }, 0, false },
        { "SetMailNotification", [] { return Outcome { LauncherSetMailNotification("a", "b", "c"), {} }; }, { "SetMailNotification", "a", "b", "c" }, 0, false },
        { "GetMailNotification", [] { return withOutputs(1, [](Words& o) { return LauncherGetMailNotification("a", "b", o[0]); }); }, { "GetMailNotification", "a", "b" }, 1, true },
        { "GetEcoStatus", [] { return withOutputs(2, [](Words& o) { return LauncherGetEcoStatus("a", o[0], o[1]); }); }, { "GetEcoStatus", "a" }, 2, true },
        { "GetBuzzerStatus", [] { return withOutputs(1, [](Words& o) { return LauncherGetBuzzerStatus("a", o[0]); }); }, { "GetBuzzerStatus", "a" }, 1, true },
        { "GetLEDStatus", [] { return withOutputs(1, [](Words& o) { return LauncherGetLEDStatus("a", o[0]); }); }, { "GetLEDStatus", "a" }, 1, true },
        { "GetButtonStatus", [] { return withOutputs(1, [](Words& o) { return LauncherGetButtonStatus("a", o[0]); }); }, { "GetButtonStatus", "a" }, 1, true },
        { "GetAlertStatus", [] { return withOutputs(1, [](Words& o) { return LauncherGetAlertStatus("a", o[0]); }); }, { "GetAlertStatus", "a" }, 1, true },
        { "GetMailSubject", [] { return withOutputs(1, [](Words& o) { return LauncherGetMailSubject("a", o[0]); }); }, { "GetMailSubject", "a" }, 1, true },
        { "GetMailAddress", [] { return withOutputs(1, [](Words& o) { return LauncherGetMailAddress("a", "b", o[0]); }); }, { "GetMailAddress", "a", "b" }, 1, true },
        { "SetEventAction", [] { return Outcome { LauncherSetEventAction("s", "e", "id", ""), {} }; }, { "SetEventAction", "s", "e", "id", "" }, 0, false },
        { "GetEventAction", [] { return withOutputs(2, [](Words& o) { return LauncherGetEventAction("s", "e", "notEncrypted", o[0], o[1]); }); }, { "GetEventAction", "s", "e", "notEncrypted" }, 2, true },
        { "GetActionDetails", [] { return withOutputs(3, [](Words& o) {
              // Starts as true, the opposite of what a failure must leave, and is turned into
              // "yes" or "no" so that the flag fits among the text outputs.
              bool openable = true;
              const bool ok = LauncherGetActionDetails("id", o[0], o[1], openable);
              o[2] = openable ? "yes" : "no";
              return ok;
          }); }, { "GetActionDetails", "id" }, 3, true },
    };
}

// The fixture already derives from the GoogleTest base class, so the parameter comes in through
// the interface class.
class BuilderTest : public RecordedCommandsTest, public testing::WithParamInterface<BuilderCase> { };

TEST_P(BuilderTest, SendsItsCommandAndReadsValuesByItsRule)
{
    const BuilderCase& builder = GetParam();
    // Long enough for the largest case: after the OK line, "first" is output 0, "second" is output
    // 1 and "true" becomes "yes" as output 2. Cases with fewer outputs ignore the rest.
    setLauncherReply("*OK*\nfirst\nsecond\ntrue\n");
    const Outcome outcome = builder.call();
    EXPECT_EQ(onlyCall(), builder.expectedCommand);
    EXPECT_TRUE(outcome.answer);
    const Words values { "first", "second", "yes" };
    for (size_t i = 0; i < builder.outputCount; ++i)
        EXPECT_EQ(outcome.outputs[i], values[i]) << "output " << i;
}

TEST_P(BuilderTest, EmptiesItsOutputsOnFailure)
{
    const BuilderCase& builder = GetParam();
    // No reply, a failure line, and an OK line spoiled by a trailing blank. The last two still
    // carry values, which must not reach the outputs.
    for (const char* reply : { "", "*FAILED*\nfirst\nsecond\ntrue\n", "*OK* \nfirst\nsecond\ntrue\n" }) {
        setLauncherReply(reply);
        const Outcome outcome = builder.call();
        EXPECT_FALSE(outcome.answer) << "reply " << testing::PrintToString(std::string(reply));
        // Output 2 exists only for GetActionDetails, where it is the flag, so its empty state
        // reads "no".
        for (size_t i = 0; i < builder.outputCount; ++i)
            EXPECT_EQ(outcome.outputs[i], i == 2 ? "no" : "") << "output " << i;
    }
}

TEST_P(BuilderTest, KnowsWhereTheOkLineMayStand)
{
    const BuilderCase& builder = GetParam();
    // The OK line comes second and in lower case: the Get commands must reject this reply, the
    // others must accept it.
    setLauncherReply("first\n*ok*\nsecond\ntrue\nfourth\n");
    EXPECT_EQ(builder.call().answer, !builder.firstLineRule);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(LauncherCommands, BuilderTest, testing::ValuesIn(builderCases()),
    [](const testing::TestParamInfo<BuilderCase>& info) { return std::string(info.param.name); });

TEST_F(RecordedCommandsTest, LowerCaseOkPassesAndOkWithATrailingBlankFails)
{
    std::string action, option;
    setLauncherReply("*ok*\nid\noption\n");
    EXPECT_TRUE(LauncherGetEventAction("s", "e", "encrypted", action, option));
    EXPECT_EQ(action, "id");
    // Both strings still hold values from the successful call, so finding them empty afterwards
    // shows that the failure cleared them.
    setLauncherReply("*OK* \nid\noption\n");
    EXPECT_FALSE(LauncherGetEventAction("s", "e", "encrypted", action, option));
    EXPECT_EQ(action, "");
    EXPECT_EQ(option, "");
}

TEST_F(RecordedCommandsTest, SetEventActionAcceptsOkOnALaterLine)
{
    setLauncherReply("warming up\n*OK*\n");
    EXPECT_TRUE(LauncherSetEventAction("s", "e", "id", "o"));
}

TEST_F(RecordedCommandsTest, ExecuteForEventPassesItsFiveArgumentsAndReadsNothing)
{
    // A failure reply on purpose: the function hands nothing back, so the words sent are all there
    // is to check.
    setLauncherReply("*FAILED*\n");
    LauncherExecuteForEvent("SN1", "Event_ButtonClicked", "encryptionNotNeeded", "", "");
    // The two empty arguments at the end must arrive as empty words and not drop out.
    EXPECT_EQ(onlyCall(), Words({ "ExecuteForEvent", "SN1", "Event_ButtonClicked", "encryptionNotNeeded", "", "" }));
}

TEST_F(RecordedCommandsTest, ActionOptionsKeepTheirOrderAndTheFailedReplyIsLeftAsRead)
{
    Words options { "stale" };
    // Only the first OK line is the status. The empty line and the second OK line are options like
    // the others and stay in place.
    setLauncherReply("*OK*\nzeta\n\nalpha\n*OK*\n");
    EXPECT_TRUE(LauncherGetActionOptions("id", options));
    EXPECT_THAT(options, ElementsAre("zeta", "", "alpha", "*OK*"));
    setLauncherReply("*FAILED*\n");
    EXPECT_FALSE(LauncherGetActionOptions("id", options));
    // Unlike the functions in the table, this one leaves the failed reply in its output instead of
    // emptying it.
    EXPECT_THAT(options, ElementsAre("*FAILED*"));
}

TEST_F(RecordedCommandsTest, ActionsListIsTheReplyAsItStands)
{
    Words list { "stale" };
    setLauncherReply("one\n*OK*\n\nlast\n");
    LauncherGetActionsList(list);
    // This reply has no status line, so an OK line in it is an ordinary entry. The final line
    // break adds no empty entry, and the old content is replaced.
    EXPECT_THAT(list, ElementsAre("one", "*OK*", "", "last"));
}

TEST_F(RecordedCommandsTest, OpenableIsTrueOnlyForTheWordTrue)
{
    // Case is ignored but blanks are not trimmed: "TRUE" counts, "true " does not.
    for (const auto& [word, expected] : std::vector<std::pair<std::string, bool>> {
             { "true", true }, { "TRUE", true }, { "true ", false }, { "yes", false }, { "", false } }) {
        setLauncherReply("*OK*\nName\n/Applications/X.app\n" + word + "\n");
        std::string name, icon;
        // Starts as the opposite of the expected value, so a flag left untouched fails the
        // comparison.
        bool openable = !expected;
        EXPECT_TRUE(LauncherGetActionDetails("id", name, icon, openable));
        EXPECT_EQ(openable, expected) << word;
    }
}

TEST_F(RecordedCommandsTest, ArgumentsArriveByteForByteAndNothingRuns)
{
    const Words tricky = trickyArguments();
    // The first text serves as the action id and the rest as its arguments, so both positions are
    // tried.
    LauncherExecute(tricky.front(), Words(tricky.begin() + 1, tricky.end()));
    Words expected { "Execute" };
    expected.insert(expected.end(), tricky.begin(), tricky.end());
    EXPECT_EQ(onlyCall(), expected);
    // An argument that was run as a command would show as a marker, so none may exist.
    EXPECT_THAT(markersCreated(), IsEmpty());
}

TEST_F(RecordedCommandsTest, SetEventActionCarriesQuotesDollarsBackquotesAndBlanks)
{
    const Words tricky = trickyArguments();
    setLauncherReply("*OK*\n");
    // Uses entries up to index 10, so trickyArguments() has to return at least 11.
    EXPECT_TRUE(LauncherSetEventAction(tricky[4], tricky[6], tricky[8], tricky[10]));
    EXPECT_EQ(onlyCall(), Words({ "SetEventAction", tricky[4], tricky[6], tricky[8], tricky[10] }));
    EXPECT_THAT(markersCreated(), IsEmpty());
}

TEST_F(RealLauncherCommandsTest, DetailsOfAnActionThatIsNotInstalledAreEmpty)
{
    // All three start as the opposite of the expected result, so the checks below show that they
    // were really reset.
    std::string name = "stale", icon = "stale";
    bool openable = true;
    EXPECT_FALSE(LauncherGetActionDetails(kBackupAction, name, icon, openable));
    EXPECT_EQ(name, "");
    EXPECT_EQ(icon, "");
    EXPECT_FALSE(openable);
}

TEST_F(RealLauncherCommandsTest, AnAssignmentWithAnEmptyOptionReadsBack)
{
    ASSERT_TRUE(LauncherSetEventAction("SN1", "Event_ButtonClicked", kManagerAction, ""));
    std::string action, option = "stale";
    // The assignment was made without an encryption state and is found when asked for with
    // "notEncrypted".
    EXPECT_TRUE(LauncherGetEventAction("SN1", "Event_ButtonClicked", "notEncrypted", action, option));
    EXPECT_EQ(action, kManagerAction);
    EXPECT_EQ(option, "");
}

TEST_F(RealLauncherCommandsTest, OptionsComeInTheLaunchersOrder)
{
    const platform::ToolResult direct = run(bundledLauncher(), { "GetActionOptions", kManagerAction });
    Words expected;
    // Collects the lines that end in a line break: "*OK*\na\nb\n" gives three entries, and text
    // after the last break would be left out.
    for (size_t start = 0, end; (end = direct.output.find('\n', start)) != std::string::npos; start = end + 1)
        expected.push_back(direct.output.substr(start, end - start));
    // The status line and at least two options are needed; with fewer, the comparison would say
    // nothing about order.
    ASSERT_GT(expected.size(), 2u);
    Words options;
    EXPECT_TRUE(LauncherGetActionOptions(kManagerAction, options));
    // Skips the status line, which LauncherGetActionOptions does not hand on.
    EXPECT_THAT(options, ElementsAreArray(expected.begin() + 1, expected.end()));
}

TEST_F(RealLauncherCommandsTest, ActionsListEndsWithTheCustomAction)
{
    Words list;
    LauncherGetActionsList(list);
    // An exact list: the backup action is not installed and so must be absent.
    EXPECT_THAT(list, ElementsAre(kManagerAction, kCustomAction));
}

TEST_F(RealLauncherCommandsTest, UnofferedCommandsFail)
{
    std::string value = "stale";
    // The real launcher does not offer this command, and the output is emptied just as after a
    // failure reply.
    EXPECT_FALSE(LauncherGetBuzzerStatus("SN1", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(LauncherExecute(kCustomAction, { "", "true" }));
}

TEST_F(RecordedCommandsTest, NoLauncherPathIsNoAnswer)
{
    // Takes away the launcher that SetUp put in place, so the calls below find none to run and
    // must report failure with the action emptied.
    resetSandbox();
    std::string action = "stale", option = "stale";
    EXPECT_FALSE(LauncherGetEventAction("s", "e", "notEncrypted", action, option));
    EXPECT_EQ(action, "");
    EXPECT_FALSE(LauncherSetEventAction("s", "e", "id", ""));
}

}  // namespace
