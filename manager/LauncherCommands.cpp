/*
 * Turns each launcher command into one call of SendCommandToLauncher() and reads the text reply.
 * Setters go through askAnyLine(), which wants an OK line anywhere; queries for a fixed number of
 * values go through askValues(), which wants it first and copies the lines after it to the
 * outputs. The two list queries call the launcher directly because they hand the caller a variable
 * number of lines. Nothing is kept between calls.
 */
#include "LauncherCommands.h"

#include "launcher/mac/LauncherClient.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace {

using Words = std::vector<std::string>;

// The reply is the only thing callers judge by; one that stays empty fails both rules.
Words ask(const char* command, const Words& arguments)
{
    Words reply;
    SendCommandToLauncher(command, arguments, reply);
    return reply;
}

bool askAnyLine(const char* command, const Words& arguments)
{
    return launcherAnyLineOk(ask(command, arguments));
}

// First-line rule with one value line per output: on success output i := line i + 1, on failure
// every output is emptied.
bool askValues(const char* command, const Words& arguments, std::initializer_list<std::string*> outputs)
{
    const Words reply = ask(command, arguments);
    // One more line than there are outputs, for the OK line. With two outputs, "*OK*", "a", "b"
    // yields "a" and "b"; "*OK*", "a" is too short, so both outputs become empty rather than half
    // filled. Further lines are ignored.
    const bool ok = launcherFirstLineOk(reply, outputs.size() + 1);
    size_t line = 1;
    for (std::string* output : outputs)
        *output = ok ? reply[line++] : std::string();
    return ok;
}

bool equalsIgnoringCase(const std::string& text, std::string_view expected)
{
    // Sizes are compared first, so std::equal never reads past the end of expected, and "*OK*"
    // with a trailing blank is refused.
    return text.size() == expected.size()
        && std::equal(text.begin(), text.end(), expected.begin(), [](char a, char b) {
               // std::tolower is undefined for negative values other than EOF, which a plain char
               // holding a UTF-8 byte can be, hence the casts.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

bool isLauncherOkLine(const std::string& line)
{
    return equalsIgnoringCase(line, "*OK*");
}

bool launcherFirstLineOk(const std::vector<std::string>& reply, size_t minimumLines)
{
    // The emptiness test guards front() even when minimumLines is 0.
    return !reply.empty() && reply.size() >= minimumLines && isLauncherOkLine(reply.front());
}

bool launcherAnyLineOk(const std::vector<std::string>& reply)
{
    return std::any_of(reply.begin(), reply.end(), isLauncherOkLine);
}

void LauncherExecuteForEvent(const std::string& serial, const std::string& event, const std::string& encryptionState,
    const std::string& diskNumber, const std::string& option)
{
    ask("ExecuteForEvent", { serial, event, encryptionState, diskNumber, option });
}

bool LauncherSetEventAction(const std::string& serial, const std::string& event, const std::string& actionId,
    const std::string& option)
{
    return askAnyLine("SetEventAction", { serial, event, actionId, option });
}

void LauncherGetActionsList(std::vector<std::string>& list)
{
    list.clear();
    SendCommandToLauncher("GetActionsList", {}, list);
}

bool LauncherGetActionOptions(const std::string& actionId, std::vector<std::string>& list)
{
    list.clear();
    SendCommandToLauncher("GetActionOptions", { actionId }, list);
    if (!launcherFirstLineOk(list))
        return false;
    // Drops the OK line so that only options remain; true with an empty list therefore means that
    // the launcher listed no options.
    list.erase(list.begin());
    return true;
}

bool LauncherGetActionDetails(const std::string& actionId, std::string& name, std::string& iconPath, bool& openable)
{
    std::string openableText;
    const bool ok = askValues("GetActionDetails", { actionId }, { &name, &iconPath, &openableText });
    // Any text but "true" gives false here without making the call fail, so openable has to be
    // read apart from the result.
    openable = ok && equalsIgnoringCase(openableText, "true");
    return ok;
}

bool LauncherGetEventAction(const std::string& serial, const std::string& event, const std::string& encryptionState,
    std::string& actionId, std::string& option)
{
    // Success depends on the line count, not on content: an OK line followed by two empty lines
    // returns true with both outputs empty.
    return askValues("GetEventAction", { serial, event, encryptionState }, { &actionId, &option });
}

bool LauncherExecute(const std::string& actionId, const std::vector<std::string>& arguments)
{
    Words words { actionId };
    words.insert(words.end(), arguments.begin(), arguments.end());
    return askAnyLine("Execute", words);
}

bool LauncherGetBlinkPreference()
{
    // False stands both for a reply that does not start with OK and for no reply.
    return launcherFirstLineOk(ask("GetBlinkPreference", {}));
}

bool LauncherSetEcoStatus(const std::string& first, const std::string& second, const std::string& third)
{
    // Arguments go out in parameter order with no names attached, and as all are strings a swapped
    // pair would still compile.
    return askAnyLine("SetEcoStatus", { first, second, third });
}

bool LauncherSetBuzzerStatus(const std::string& first, const std::string& second)
{
    return askAnyLine("SetBuzzerStatus", { first, second });
}

bool LauncherSetLEDStatus(const std::string& first, const std::string& second)
{
    return askAnyLine("SetLEDStatus", { first, second });
}

bool LauncherSetButtonStatus(const std::string& first, const std::string& second)
{
    return askAnyLine("SetButtonStatus", { first, second });
}

bool LauncherSetAlertStatus(const std::string& first, const std::string& second)
{
    return askAnyLine("SetAlertStatus", { first, second });
}

bool LauncherSetMailSubject(const std::string& first, const std::string& second)
{
    return askAnyLine("SetMailSubject", { first, second });
}

bool LauncherSetMailAddress(const std::string& first, const std::string& second, const std::string& third)
{
    return askAnyLine("SetMailAddress", { first, second, third });
}

bool LauncherSetMailNotification(const std::string& first, const std::string& second, const std::string& third)
{
    return askAnyLine("SetMailNotification", { first, second, third });
}

bool LauncherGetMailNotification(const std::string& first, const std::string& second, std::string& value)
{
    return askValues("GetMailNotification", { first, second }, { &value });
}

bool LauncherGetEcoStatus(const std::string& first, std::string& firstValue, std::string& secondValue)
{
    return askValues("GetEcoStatus", { first }, { &firstValue, &secondValue });
}

bool LauncherGetBuzzerStatus(const std::string& first, std::string& value)
{
    return askValues("GetBuzzerStatus", { first }, { &value });
}

bool LauncherGetLEDStatus(const std::string& first, std::string& value)
{
    return askValues("GetLEDStatus", { first }, { &value });
}

bool LauncherGetButtonStatus(const std::string& first, std::string& value)
{
    return askValues("GetButtonStatus", { first }, { &value });
}

bool LauncherGetAlertStatus(const std::string& first, std::string& value)
{
    return askValues("GetAlertStatus", { first }, { &value });
}

bool LauncherGetMailSubject(const std::string& first, std::string& value)
{
    return askValues("GetMailSubject", { first }, { &value });
}

bool LauncherGetMailAddress(const std::string& first, const std::string& second, std::string& value)
{
    // The inputs are copied into the argument list before value is written, so value may be the
    // same string as an input.
    return askValues("GetMailAddress", { first, second }, { &value });
}
