#pragma once

#include <string>
#include <vector>

// The manager's commands to the events-and-actions launcher, one function per command word.
//
// Each call runs the launcher once through SendCommandToLauncher (blocking the caller until it
// exits or times out) with the command word and the arguments in the order given, each passed
// unchanged (empty ones too). Texts are UTF-8. A reply line is OK when it is "*OK*" in any letter
// case with nothing else on the line. Functions that answer bool read the reply by one of two
// rules: the first-line rule (the first line is OK and enough lines follow; the values are the
// lines after it) or the any-line rule (some line is OK). On failure every text output is empty
// and every flag output false. A launcher that gives no reply reads as failure under both rules.

// --- Used by the shortcut panel ---

// Carries out the event's assignment; the reply is not read.
void LauncherExecuteForEvent(const std::string& serial, const std::string& event, const std::string& encryptionState,
    const std::string& diskNumber, const std::string& option);
// Stores (or, with an empty id and option, clears) an event's assignment; any-line rule.
bool LauncherSetEventAction(const std::string& serial, const std::string& event, const std::string& actionId,
    const std::string& option);
// list := the reply lines as they stand, one action identifier each.
void LauncherGetActionsList(std::vector<std::string>& list);
// First-line rule: list := the option lines, in the launcher's order. On failure list holds the
// reply as read.
bool LauncherGetActionOptions(const std::string& actionId, std::vector<std::string>& list);
// First-line rule, at least four lines: name, icon path (the action's application) and openable
// (line 4 is "true" in any letter case).
bool LauncherGetActionDetails(const std::string& actionId, std::string& name, std::string& iconPath, bool& openable);
// First-line rule, at least three lines: the stored action id and option (either may be empty).
bool LauncherGetEventAction(const std::string& serial, const std::string& event, const std::string& encryptionState,
    std::string& actionId, std::string& option);

// --- Commands the launcher does not offer (kept for the protocol's completeness) ---

// Runs the action with the arguments; any-line rule (the launcher prints nothing for "Execute",
// so this answers false with today's launcher rather than claiming a success it cannot see).
bool LauncherExecute(const std::string& actionId, const std::vector<std::string>& arguments);
bool LauncherGetBlinkPreference();
bool LauncherSetEcoStatus(const std::string& first, const std::string& second, const std::string& third);
bool LauncherSetBuzzerStatus(const std::string& first, const std::string& second);
bool LauncherSetLEDStatus(const std::string& first, const std::string& second);
bool LauncherSetButtonStatus(const std::string& first, const std::string& second);
bool LauncherSetAlertStatus(const std::string& first, const std::string& second);
bool LauncherSetMailSubject(const std::string& first, const std::string& second);
bool LauncherSetMailAddress(const std::string& first, const std::string& second, const std::string& third);
bool LauncherSetMailNotification(const std::string& first, const std::string& second, const std::string& third);
bool LauncherGetMailNotification(const std::string& first, const std::string& second, std::string& value);
bool LauncherGetEcoStatus(const std::string& first, std::string& firstValue, std::string& secondValue);
bool LauncherGetBuzzerStatus(const std::string& first, std::string& value);
bool LauncherGetLEDStatus(const std::string& first, std::string& value);
bool LauncherGetButtonStatus(const std::string& first, std::string& value);
bool LauncherGetAlertStatus(const std::string& first, std::string& value);
bool LauncherGetMailSubject(const std::string& first, std::string& value);
bool LauncherGetMailAddress(const std::string& first, const std::string& second, std::string& value);

// --- The two reading rules ---

// The line is "*OK*" ignoring letter case, nothing before or after.
bool isLauncherOkLine(const std::string& line);
// The first line is OK and the reply has at least minimumLines lines.
bool launcherFirstLineOk(const std::vector<std::string>& reply, size_t minimumLines = 1);
// Some line of the reply is OK.
bool launcherAnyLineOk(const std::vector<std::string>& reply);
