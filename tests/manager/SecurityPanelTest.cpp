// The security panels and their user and password sheets against the device service stand-in:
// the edit rights, the refusals, the exact user commands, the sheets' rules, the status item's
// lock request and the passwords kept out of every trace.

#include "ManagerFixture.h"
#include "RecordingAlertPresenter.h"
#include "WindowFocus.h"

#include "Models/EncryptedDevice.h"
#include "Models/User.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "manager/PanelIds.h"
#include "manager/panels/FormatingPanelController.h"
#include "manager/panels/SecurityDisabledPanelController.h"
#include "manager/panels/SecurityEnabledPanelController.h"
#include "manager/sheets/AddUserSheetController.h"
#include "manager/sheets/AdminInfoSheetController.h"
#include "manager/sheets/AuthentificationSheetController.h"
#include "manager/sheets/ChangePasswordSheetController.h"
#include "manager/sheets/ResetSheetController.h"
#include "manager/views/UserCell.h"
#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "tests/standins/diskutil/DiskutilStandIn.h"
#include "tests/support/TraceLog.h"
#include "tests/support/TypedSecrets.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

using service::DriveFamily;

namespace {

// The one device id used for the service's record, the panel lookup and the search through the
// sent commands, so all three have to agree.
const std::string kDrive = "1002";
// Each password differs from the login names and from the other passwords, so finding one in a
// trace or log can only mean that this password leaked.
const char* const kAlicePassword = "AliceSecret1";
const char* const kBobPassword = "BobSecret2";
const char* const kCarolPassword = "CarolSecret3";

// Types text as key presses carrying each character (QTest::keyClicks takes ASCII only).
void typeText(QWidget* field, const QString& text)
{
    // Qt's key codes for Latin letters are the upper-case code points, hence toUpper() for the
    // key, while the text argument carries the character as typed. For "é" the key is U+00C9 and
    // the text U+00E9.
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key(character.toUpper().unicode()), QString(character), Qt::NoModifier);
}

}  // namespace

class SecurityPanelTest : public ManagerFixture {
protected:
    // The launcher and the answer time-out are static and outlive a test. They are put back before
    // the base class tears down, so a launcher that captured a test's locals or a time-out of 50
    // ms cannot reach the next test.
    void TearDown() override
    {
        SecurityEnabledPanelController::setStatusItemLauncher({});
        UserSheet::setAnswerTimeoutMs(30000);
        ManagerFixture::TearDown();
    }

    // The encrypted drive of the demo: alice (administrator) and bob, unlocked; extra users
    // "user3", "user4" ... with password "Pass<id>".
    static service::DriveRecord vault(int users = 2)
    {
        service::DriveRecord record = encryptedDrive(kDrive, 3);
        record.users = { { 1, "alice", kAlicePassword, true }, { 2, "bob", kBobPassword, false } };
        // Ids continue after bob's: vault(4) adds user3 and user4, and vault(9) ends with user9.
        // With the default of 2 the loop adds nobody.
        for (int id = 3; id <= users; ++id)
            record.users.push_back({ id, "user" + std::to_string(id), "Pass" + std::to_string(id), false });
        return record;
    }

    // Brings up the service, then the manager, selects the drive and stores drive and panel for
    // the other helpers. It returns only once the users are listed with names and rows; a null
    // answer means some step failed, which is why the tests assert on it.
    SecurityEnabledPanelController* start(const service::DriveRecord& record = vault())
    {
        startService({ record });
        startManager();
        if (!waitForPublished(1))
            return nullptr;
        select(record.deviceId);
        drive = qobject_cast<EncryptedDevice*>(controller(record.deviceId)->mDevice());
        panel = qobject_cast<SecurityEnabledPanelController*>(controller(record.deviceId)->getPanelWithId(PanelIds::kSecurityEnabled));
        // usersAre() reads both drive and panel, so the null checks have to come first in this
        // condition.
        if (!drive || !panel || !usersAre(int(record.users.size())))
            return nullptr;
        return panel;
    }

    // The drive's list, the table and the names are filled at different moments, so all three have
    // to agree before a test may look up a login or a row. False means that this did not happen
    // within ten seconds.
    bool usersAre(int count)
    {
        // A new user's name arrives in its own answer after the list.
        const auto everyUserNamed = [&] {
            const QList<User*> users = drive->mUsers();
            return std::all_of(users.begin(), users.end(), [](const User* user) { return !user->mName().isEmpty(); });
        };
        return QTest::qWaitFor([&] { return drive->countUsers() == count && panel->mTableView()->rowCount() == count && everyUserNamed(); }, 10000);
    }

    // A user's index in the drive's list is also the table row. An unknown login gives -1, and
    // selectRow(-1) clears the selection, so a misspelt name in selectUser() ends with nobody
    // selected.
    int rowOf(const QString& login) const
    {
        const QList<User*> users = drive->mUsers();
        for (int row = 0; row < users.size(); ++row) {
            if (users.at(row)->mName() == login)
                return row;
        }
        return -1;
    }

    void selectUser(const QString& login) { panel->selectRow(rowOf(login)); }

    // Types into the open log-in sheet and waits for the drive's answer.
    bool answerLogIn(const QString& login, const QString& password)
    {
        // True says only that the wait is over, not that the log-in was accepted; tests with a
        // wrong password or a refused user rely on that. The text is typed behind whatever the
        // fields already hold, so they have to be empty.
        AuthentificationSheetController* sheet = panel->mAuthentificationSheetController();
        if (!sheet->isVisible())
            return false;
        QTest::keyClicks(sheet->loginField(), login);
        QTest::keyClicks(sheet->pwField(), password);
        sheet->okButton()->click();
        return QTest::qWaitFor([&] { return !sheet->isWaiting(); }, 10000);
    }

    // Opens the add-user sheet as the logged-in administrator and submits login with password.
    AddUserSheetController* submitNewUser(const char* login, const char* password)
    {
        // Returns right after OK without waiting, so the caller can look at the sheet during the
        // wait. With a non-administrator logged in, the button opens the log-in sheet instead.
        panel->newUserButton()->click();
        AddUserSheetController* add = panel->mAddUserSheetController();
        QTest::keyClicks(add->loginCell(), login);
        QTest::keyClicks(add->pw1Cell(), password);
        QTest::keyClicks(add->pw2Cell(), password);
        add->okButton()->click();
        return add;
    }

    bool logIn(const QString& login, const QString& password)
    {
        // The edit button works both ways, so a logged-in user is logged out first and the click
        // then opens the log-in sheet. The name is compared at the end because an answered log-in
        // may still have been refused.
        if (panel->userIsLogged())
            panel->callEdit();
        panel->editButton()->click();
        return answerLogIn(login, password) && panel->loggedUser() && panel->loggedUser()->mName() == login;
    }

    // One string for each logged command of that name, in order, with its arguments joined by
    // commas. Passwords show up as <secret>, so the expected texts can tell where one was sent but
    // not which.
    std::vector<std::string> sent(const std::string& command) const { return commandArguments(kDrive, command); }

    // An ordered round trip: every command sent before it has been carried out when it returns.
    void roundTrip()
    {
        // The earlier number of queries is taken first, so an old lock status query does not end
        // the wait. A failed ASSERT leaves only this helper: the calling test is marked as failed
        // but goes on.
        const size_t before = sent("Command_GetLockStatus").size();
        drive->updateLockedState();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent("Command_GetLockStatus").size() > before; }, 10000));
    }

    static std::vector<std::string> userCommands()
    {
        // The commands that change users. Reading the list and checking a password are left out,
        // so logging in does not disturb a check that nothing was changed.
        return { "Command_ChangeUserName", "Command_ChangeUserIsAdmin", "Command_RemoveUser",
                 "Command_ChangeUserPassword", "Command_AddUser" };
    }

    size_t userCommandCount() const
    {
        // Sums over the whole log since the service started; a result of 0 therefore covers every
        // step of the test so far.
        size_t count = 0;
        for (const std::string& command : userCommands())
            count += sent(command).size();
        return count;
    }

    // Takes the place of the message boxes: it records each alert and answers from its answers
    // list, so no test waits for a click.
    RecordingAlertPresenter alerts;
    // Both pointers are null until start() has succeeded, and the helpers use them without a
    // check, so start() has to come first in each test.
    EncryptedDevice* drive = nullptr;
    SecurityEnabledPanelController* panel = nullptr;
};

TEST_F(SecurityPanelTest, UsersTableShowsEveryUserAndNoRowIsSelectedAtFirst)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(panel->mTableView()->rowCount(), 2);
    // The first column's item carries the User as a QObject pointer. Any other content converts to
    // null, and the cast passes null on, so one check covers a wrong value and a wrong type.
    auto* first = qobject_cast<User*>(panel->mTableView()->item(0, 0)->data(UserCell::UserRole).value<QObject*>());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mName(), "alice");
    EXPECT_TRUE(first->isAdmin());
    EXPECT_EQ(panel->selectedUserIndex(), -1);
    EXPECT_FALSE(panel->userIsLogged());
    EXPECT_EQ(panel->canEdit(), 0);
}

TEST_F(SecurityPanelTest, CanEditMatrix)
{
    ASSERT_TRUE(start());
    struct Case {
        const char* logged;
        const char* password;
        const char* selected;
        int canEdit;
    };
    // An administrator may edit everyone, an ordinary user only their own entry, and without a
    // log-in nobody can be edited. The two cases without a log-in come first, so they run before
    // anyone has logged in.
    const Case cases[] = {
        { nullptr, nullptr, "alice", 0 }, { nullptr, nullptr, "bob", 0 },
        { "bob", kBobPassword, "alice", 0 }, { "bob", kBobPassword, "bob", 1 },
        { "alice", kAlicePassword, "alice", 1 }, { "alice", kAlicePassword, "bob", 1 },
    };
    for (const Case& c : cases) {
        // logIn() logs the former user out itself, so going from bob to alice needs no step in
        // between.
        if (c.logged)
            ASSERT_TRUE(logIn(c.logged, c.password)) << c.logged;
        else if (panel->userIsLogged())
            panel->callEdit();
        // Selected after the log-in, so the edit right is worked out from both the acting user and
        // the chosen row.
        selectUser(c.selected);
        EXPECT_EQ(panel->canEdit(), c.canEdit) << (c.logged ? c.logged : "nobody") << " on " << c.selected;
        EXPECT_EQ(panel->mChangeNameField()->isEnabled(), c.canEdit != 0);
    }
    // Clearing the selection takes the right away even though alice, an administrator, is still
    // logged in.
    panel->selectRow(-1);
    EXPECT_EQ(panel->selectedUserIndex(), -1);
    EXPECT_EQ(panel->canEdit(), 0);
}

TEST_F(SecurityPanelTest, RefusalsShowTheirTextAndSendNothing)
{
    ASSERT_TRUE(start());
    // A non-administrator asking to add or remove logs in again, as bob: refused.
    ASSERT_TRUE(logIn("bob", kBobPassword));
    // Bob lacks the right, so the button asks for another log-in. Giving bob again leads to the
    // refusal instead of the add-user sheet.
    panel->newUserButton()->click();
    ASSERT_TRUE(answerLogIn("bob", kBobPassword));
    selectUser("alice");
    panel->removeButton()->click();
    ASSERT_TRUE(answerLogIn("bob", kBobPassword));
    // The only administrator cannot be removed, whoever asks.
    panel->beginRemoveUser();

    ASSERT_TRUE(logIn("alice", kAlicePassword));
    selectUser("alice");
    panel->removeButton()->click();
    // The click takes the tick away first; the refusal has to put it back, so the box still agrees
    // with the drive's user, who has kept the right.
    panel->checkIsAdmin()->click();
    EXPECT_TRUE(panel->checkIsAdmin()->isChecked());
    EXPECT_TRUE(drive->getUserAtIndex(rowOf("alice"))->isAdmin());
    selectUser("bob");
    // Counted before the rename, because the refused name makes the panel read the user list again
    // and the wait below looks for that extra read.
    const size_t reads = sent("Command_GetUsers").size();
    panel->mChangeNameField()->setText(QStringLiteral("alice"));
    panel->controlTextDidEndEditing();

    // In the order of the steps above: bob adding, bob removing, the removal of the last
    // administrator started directly, alice removing herself, alice giving up her right, and bob
    // renamed to a name already in use.
    const QStringList expected {
        "Action denied|You must be administrator to add a new user|Ok",
        "Action denied|You must be administrator to remove a user|OK",
        "Remove aborted|You cannot remove alice from the users, he's the last admin.|Ok",
        "Action denied|You cannot remove your own user account.|OK",
        "Action denied|The drive must keep at least one administrator.|OK",
        "Action denied|User name already used|OK",
    };
    QStringList shown;
    for (const AlertRequest& alert : alerts.alerts)
        shown << alert.messageText + '|' + alert.informativeText + '|' + alert.buttons.join(',');
    // Comparing one joined text checks number, order and wording together, and a failure prints
    // both lists in full.
    EXPECT_EQ(shown.join('\n').toStdString(), expected.join('\n').toStdString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent("Command_GetUsers").size() > reads; }, 10000));
    roundTrip();
    EXPECT_EQ(userCommandCount(), 0u);
    // GoogleTest evaluates the streamed part only when the check fails, so front() is not called
    // on an empty list.
    for (const std::string& command : userCommands())
        EXPECT_TRUE(sent(command).empty()) << command << ": " << sent(command).front();
}

TEST_F(SecurityPanelTest, EveryUserCommandCarriesDecimalIdsAndTheActingCredentialsLast)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    // The check names the user by id, not by login: alice has id 1.
    EXPECT_EQ(sent("Command_CheckUserPassword"), std::vector<std::string>({ "1, <secret>" }));

    panel->newUserButton()->click();
    AddUserSheetController* add = panel->mAddUserSheetController();
    ASSERT_TRUE(add->isVisible());
    QTest::keyClicks(add->loginCell(), "carol");
    QTest::keyClicks(add->pw1Cell(), kCarolPassword);
    QTest::keyClicks(add->pw2Cell(), kCarolPassword);
    add->okButton()->click();
    ASSERT_TRUE(usersAre(3));
    EXPECT_FALSE(add->isVisible());

    selectUser("bob");
    panel->mChangeNameField()->setText(QStringLiteral("robert"));
    panel->controlTextDidEndEditing();
    // The new name alone is not enough: the panel refuses edits until its wait has ended, so the
    // next step needs both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf("robert") >= 0 && !panel->isWaitingForChangeNameResult(); }, 10000));

    selectUser("robert");
    panel->checkIsAdmin()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive->countAdmins() == 2 && !panel->isWaitingForChangeAdminResult(); }, 10000));

    selectUser("carol");
    // No answer was prepared, so the recorder takes the first button, Remove, and the list drops
    // back to two users.
    panel->removeButton()->click();
    ASSERT_TRUE(usersAre(2));

    // New login, its password, 0 for no administrator right, then the acting user's id 1 and
    // password.
    EXPECT_EQ(sent("Command_AddUser"), std::vector<std::string>({ "carol, <secret>, 0, 1, <secret>" }));
    EXPECT_EQ(sent("Command_ChangeUserName"), std::vector<std::string>({ "2, robert, 1, <secret>" }));
    // The first number is the target, bob with id 2, the second the new right, and the third
    // alice's id as the acting user.
    EXPECT_EQ(sent("Command_ChangeUserIsAdmin"), std::vector<std::string>({ "2, 1, 1, <secret>" }));
    // Carol was given id 3, the next after bob, which shows here for the first time.
    EXPECT_EQ(sent("Command_RemoveUser"), std::vector<std::string>({ "3, 1, <secret>" }));
    // Only the removal asked for confirmation; adding, renaming and granting the right went
    // through without an alert.
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.front().messageText, "Remove user");
    EXPECT_EQ(alerts.alerts.front().informativeText, "Do you really want to remove carol from the users ?");
    EXPECT_EQ(alerts.alerts.front().buttons, QStringList({ "Remove", "Cancel" }));
}

TEST_F(SecurityPanelTest, RenamesToTheEmptyTextReReadTheListAndToTheSameNameAreSent)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("bob", kBobPassword));
    selectUser("bob");
    // An empty name is not sent. The panel reads the list again instead, which restores the old
    // name in the field, and this count makes that read visible.
    const size_t reads = sent("Command_GetUsers").size();
    panel->mChangeNameField()->setText(QString());
    panel->controlTextDidEndEditing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent("Command_GetUsers").size() > reads; }, 10000));
    EXPECT_EQ(panel->mChangeNameField()->text(), "bob");

    panel->mChangeNameField()->setText(QStringLiteral("bob"));
    panel->controlTextDidEndEditing();
    // The wait begins within the call itself, and canEdit() answers 0 for as long as it lasts, so
    // a second change cannot overlap the first.
    EXPECT_TRUE(panel->isWaitingForChangeNameResult());
    EXPECT_EQ(panel->canEdit(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isWaitingForChangeNameResult(); }, 10000));
    EXPECT_EQ(panel->canEdit(), 1);
    // Exactly one command, the one with the unchanged name: the empty text sent nothing. Bob acts
    // on himself, so target and acting id are both 2.
    EXPECT_EQ(sent("Command_ChangeUserName"), std::vector<std::string>({ "2, bob, 2, <secret>" }));
}

TEST_F(SecurityPanelTest, LeavingTheWindowRenamesNobodyReturnDoes)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    selectUser("bob");
    QLineEdit* field = panel->mChangeNameField();
    ASSERT_TRUE(focusIn(field));
    // Typed behind the existing text, so the field holds "bobby" when the window loses focus.
    QTest::keyClicks(field, "by");
    QWidget other;
    ASSERT_TRUE(activate(&other));
    // Checking that nothing was sent means little until the service has worked through what came
    // before, so the round trip goes first.
    roundTrip();
    EXPECT_TRUE(sent("Command_ChangeUserName").empty());
    EXPECT_FALSE(panel->isWaitingForChangeNameResult());

    ASSERT_TRUE(focusIn(field));
    // The typed text has survived the change of windows, and Return now sends it as it stands.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf("bobby") >= 0; }, 10000));
    EXPECT_EQ(sent("Command_ChangeUserName"), std::vector<std::string>({ "2, bobby, 1, <secret>" }));
}

TEST_F(SecurityPanelTest, CancelledRemovalSendsNothing)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    selectUser("bob");
    // Answers are button positions counted from 0; with the buttons Remove and Cancel, 1 is
    // Cancel.
    alerts.answers = { 1 };
    panel->removeButton()->click();
    roundTrip();
    EXPECT_TRUE(sent("Command_RemoveUser").empty());
}

TEST_F(SecurityPanelTest, NoSelectedRowActsOnNobody)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    // Alice could change anyone, so the missing selection is the only thing that can stop the four
    // actions below.
    panel->selectRow(-1);
    panel->removeButton()->click();
    panel->checkIsAdmin()->click();
    panel->mChangeNameField()->setText(QStringLiteral("nobody"));
    panel->controlTextDidEndEditing();
    panel->callChangePassword();
    EXPECT_FALSE(panel->mChangePasswordSheetController()->isVisible());
    roundTrip();
    EXPECT_EQ(userCommandCount(), 0u);
    // Without a target the actions end silently: no command and no refusal either.
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

// A drive takes at most ten users. The button is set when a reply arrives, from the number of
// users listed at that moment, so the test follows the replies and not just the final count.
TEST_F(SecurityPanelTest, NewUserButtonFollowsTheRepliesAtNineAndTenUsers)
{
    ASSERT_TRUE(start(vault(9)));
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    EXPECT_TRUE(panel->newUserButton()->isEnabled());  // log-in reply with 9 users
    AddUserSheetController* add = submitNewUser("tenth", "Pass10");
    // The sheet closes on the add reply, while the list still holds nine users. The button has to
    // be off already, before the tenth user is listed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !add->isVisible(); }, 10000));
    EXPECT_FALSE(panel->newUserButton()->isEnabled());  // add reply with 9 users listed
    ASSERT_TRUE(usersAre(10));

    ASSERT_TRUE(logIn("alice", kAlicePassword));
    EXPECT_FALSE(panel->newUserButton()->isEnabled());  // log-in reply with 10 users
    // Called directly, past the disabled button, so the limit has to hold inside the method as
    // well.
    panel->callAddUser();
    EXPECT_FALSE(add->isVisible());

    selectUser("tenth");
    panel->removeButton()->click();
    // The button comes back with the removal's reply. Waiting for the command alone would look too
    // early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent("Command_RemoveUser").size() == 1 && panel->newUserButton()->isEnabled(); }, 10000));
    ASSERT_TRUE(usersAre(9));
}

// The other side of the limit: with eight users listed when the reply comes, the new one makes
// nine and a tenth still fits.
TEST_F(SecurityPanelTest, NewUserButtonStaysEnabledAfterAnAddWithEightUsers)
{
    ASSERT_TRUE(start(vault(8)));
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    AddUserSheetController* add = submitNewUser("ninth", "Pass9");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !add->isVisible(); }, 10000));
    EXPECT_TRUE(panel->newUserButton()->isEnabled());
}

TEST_F(SecurityPanelTest, WrongLogInPasswordKeepsTheActingPassword)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("bob", kBobPassword));
    panel->newUserButton()->click();  // not an administrator: the log-in sheet opens
    ASSERT_TRUE(answerLogIn("bob", "WrongPassword"));
    EXPECT_EQ(panel->mAuthentificationSheetController()->errorMsg()->text(), "Unvalid identification");
    // Cancelling after the failed attempt has to leave the earlier log-in as it was, both the user
    // and the password.
    panel->mAuthentificationSheetController()->cancelButton()->click();
    EXPECT_EQ(panel->loggedUser()->mName(), "bob");
    EXPECT_EQ(panel->loggedUser()->mPassword(), kBobPassword);

    // The rename goes through only if the drive accepts the credentials sent along, so it shows
    // that bob's password is still the one in use.
    selectUser("bob");
    panel->mChangeNameField()->setText(QStringLiteral("bobby"));
    panel->controlTextDidEndEditing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf("bobby") >= 0; }, 10000));
}

TEST_F(SecurityPanelTest, AfterLogOutNoPasswordIsKeptOrSent)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    // Kept across the log-out: the panel forgets its logged-in user, but the User object lives on
    // and can be asked whether its password is gone.
    User* alice = panel->loggedUser();
    EXPECT_TRUE(alice->hasPassword());
    panel->callEdit();
    EXPECT_EQ(panel->loggedUser(), nullptr);
    EXPECT_FALSE(panel->editButton()->isChecked());
    EXPECT_FALSE(alice->hasPassword());
    selectUser("bob");
    panel->removeButton()->click();
    // With nobody logged in, the button asks for a log-in instead of starting the removal.
    EXPECT_TRUE(panel->mAuthentificationSheetController()->isVisible());
    // Tried below the buttons as well: without an acting user there are no credentials to add, so
    // the call answers false and sends nothing.
    EXPECT_FALSE(panel->sendWithCredentials(QStringLiteral("Command_RemoveUser"), { QStringLiteral("2") }));
    roundTrip();
    EXPECT_EQ(userCommandCount(), 0u);
}

TEST_F(SecurityPanelTest, TracingOnNoPasswordReachesTheTraceOrTheLogs)
{
    // The name given here decides which file is read back further down, so both have to match.
    ZVGetLogFileName("SecurityPanelTrace");
    ZVEnableTrace(true);
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    submitNewUser("carol", kCarolPassword);
    ASSERT_TRUE(usersAre(3));
    selectUser("carol");
    // The change-password sheet opens for a user who may be edited, so this is settled before
    // asking for it.
    ASSERT_EQ(panel->canEdit(), 1);
    panel->callChangePassword();
    ChangePasswordSheetController* change = panel->mChangePasswordSheetController();
    ASSERT_TRUE(change->isVisible());
    QTest::keyClicks(change->pwField(), kCarolPassword);
    QTest::keyClicks(change->pw1Field(), "NewCarol4");
    QTest::keyClicks(change->pw2Field(), "NewCarol4");
    change->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !change->isVisible(); }, 10000));
    // Carol's id 3 and her new password, followed by alice's id 1 and password: the administrator
    // acts, even though carol's old password was typed.
    EXPECT_EQ(sent("Command_ChangeUserPassword"), std::vector<std::string>({ "3, <secret>, 1, <secret>" }));
    // Lets the pending answers be traced before tracing ends and the file is read.
    roundTrip();
    ZVEnableTrace(false);

    QFile trace(QDir::homePath() + QStringLiteral("/Library/Logs/SecurityPanelTrace.log"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    // A line that must be there. Without it an empty trace would pass all the checks for absent
    // passwords.
    EXPECT_TRUE(traced.contains("Check user password result : 1"));
    const std::string log = service->log();
    // The passwords typed in this test: at log-in, for the new user and for the changed password.
    // Both the manager's trace and the service's log are searched.
    for (const char* secret : { kAlicePassword, kCarolPassword, "NewCarol4" }) {
        EXPECT_FALSE(traced.contains(secret)) << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SecurityPanelTest, OwnPasswordChangeBecomesTheActingPassword)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("bob", kBobPassword));
    selectUser("bob");
    panel->changePasswordButton()->click();
    ChangePasswordSheetController* change = panel->mChangePasswordSheetController();
    ASSERT_TRUE(change->isVisible());
    EXPECT_EQ(change->forwarderName(), ChangePasswordSheetController::kForwarderName);
    // The current password is checked by the drive first, so a wrong one ends the attempt before
    // any change is sent.
    QTest::keyClicks(change->pwField(), "Wrong1");
    QTest::keyClicks(change->pw1Field(), "BobNew5");
    QTest::keyClicks(change->pw2Field(), "BobNew5");
    change->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !change->isWaiting(); }, 10000));
    EXPECT_EQ(change->errorMsg()->text(), "Invalid identification");
    EXPECT_TRUE(sent("Command_ChangeUserPassword").empty());

    // Only the current password is typed again: the failed check has emptied that field and kept
    // the two new ones, as the stored "BobNew5" shows below.
    QTest::keyClicks(change->pwField(), kBobPassword);
    change->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !change->isVisible(); }, 10000));
    // The forwarder's name is set while the sheet is open and empty once it has closed, so a later
    // answer no longer goes to this sheet.
    EXPECT_EQ(change->forwarderName(), QString());
    EXPECT_EQ(panel->loggedUser()->mPassword(), "BobNew5");

    // Proves the new password in use: the drive has already changed it and would refuse a rename
    // sent with the old one.
    panel->mChangeNameField()->setText(QStringLiteral("bobby"));
    panel->controlTextDidEndEditing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf("bobby") >= 0; }, 10000));

    // Opened twice with a cancel in between, because each opening has to set the forwarder again
    // after the former end has removed it.
    panel->changePasswordButton()->click();
    EXPECT_EQ(change->forwarderName(), ChangePasswordSheetController::kForwarderName);
    change->cancelButton()->click();
    panel->changePasswordButton()->click();
    EXPECT_EQ(change->forwarderName(), ChangePasswordSheetController::kForwarderName);
}

TEST_F(SecurityPanelTest, ChangePasswordSheetCutsTheSeventeenthRefusesDifferentPasswordsAndReportsARefusedChange)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("bob", kBobPassword));
    selectUser("bob");
    panel->changePasswordButton()->click();
    ChangePasswordSheetController* change = panel->mChangePasswordSheetController();
    ASSERT_TRUE(change->isVisible());
    for (QLineEdit* field : { change->pwField(), change->pw1Field(), change->pw2Field() }) {
        // Seventeen letters from a to q; the field keeps sixteen, so it ends with p. The limit
        // holds for all three fields.
        QTest::keyClicks(field, "abcdefghijklmnopq");
        EXPECT_EQ(field->text(), "abcdefghijklmnop") << field->objectName().toStdString();
        field->clear();
    }

    QTest::keyClicks(change->pwField(), kBobPassword);
    QTest::keyClicks(change->pw1Field(), "BobNew5");
    QTest::keyClicks(change->pw2Field(), "BobNew6");
    // The current password is right, so only the difference between "BobNew5" and "BobNew6" can
    // stop the change.
    change->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !change->isWaiting(); }, 10000));
    EXPECT_EQ(change->errorMsg()->text(), "Different passwords");
    EXPECT_TRUE(change->pw1Field()->text().isEmpty());
    EXPECT_TRUE(change->pw2Field()->text().isEmpty());
    EXPECT_EQ(change->passwordStrength(), 0.0f);
    // After the mismatch the cursor waits in the first of the two emptied fields, and the strength
    // display is back at zero with them.
    EXPECT_EQ(change->focusWidget(), change->pw1Field());
    EXPECT_TRUE(sent("Command_ChangeUserPassword").empty());

    // Makes the drive refuse the next password change. The current password still stands in its
    // field, so only the new ones are typed again.
    service->control("Control_InjectFault", { kDrive, "fail", "Command_ChangeUserPassword", "1", "0" });
    QTest::keyClicks(change->pw1Field(), "BobNew5");
    QTest::keyClicks(change->pw2Field(), "BobNew5");
    change->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !change->isWaiting(); }, 10000));
    EXPECT_EQ(change->errorMsg()->text(), "Change password failed");
    EXPECT_TRUE(change->isVisible());
    EXPECT_TRUE(change->okButton()->isEnabled());
    EXPECT_TRUE(change->pw1Field()->isEnabled());
    // The command did go out this time and came back refused, so the password in use has to stay
    // the old one.
    EXPECT_EQ(sent("Command_ChangeUserPassword").size(), 1u);
    EXPECT_EQ(panel->loggedUser()->mPassword(), kBobPassword);
}

// Clearing a line edit can leave its text within reach of undo, so each password field is checked
// after its sheet has ended, by OK for the log-in and by Cancel for the other three.
TEST_F(SecurityPanelTest, EndedSheetsKeepNothingTypedForUndo)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    EXPECT_TRUE(keepsNothingTyped(panel->mAuthentificationSheetController()->pwField()));

    panel->newUserButton()->click();
    AddUserSheetController* add = panel->mAddUserSheetController();
    QTest::keyClicks(add->pw1Cell(), kCarolPassword);
    QTest::keyClicks(add->pw2Cell(), kCarolPassword);
    add->cancelButton()->click();
    EXPECT_TRUE(keepsNothingTyped(add->pw1Cell()));
    EXPECT_TRUE(keepsNothingTyped(add->pw2Cell()));

    // Changing a password needs a selected user, unlike adding a user or resetting the drive.
    selectUser("alice");
    panel->changePasswordButton()->click();
    ChangePasswordSheetController* change = panel->mChangePasswordSheetController();
    for (QLineEdit* field : { change->pwField(), change->pw1Field(), change->pw2Field() })
        QTest::keyClicks(field, kCarolPassword);
    change->cancelButton()->click();
    for (QLineEdit* field : { change->pwField(), change->pw1Field(), change->pw2Field() })
        EXPECT_TRUE(keepsNothingTyped(field));

    panel->resetButton()->click();
    ResetSheetController* reset = panel->mResetSheetController();
    QTest::keyClicks(reset->pwField(), kAlicePassword);
    reset->cancelButton()->click();
    EXPECT_TRUE(keepsNothingTyped(reset->pwField()));
}

TEST_F(SecurityPanelTest, LogInSheetFiltersTypingAndGrowsOnceForTwoErrors)
{
    ASSERT_TRUE(start());
    panel->editButton()->click();
    AuthentificationSheetController* sheet = panel->mAuthentificationSheetController();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->height(), AuthentificationSheetController::kBaseHeight);
    QTest::keyClicks(sheet->loginField(), QStringLiteral("abcdefghijklmnopq"));
    EXPECT_EQ(sheet->loginField()->text(), "abcdefghijklmnop");
    sheet->loginField()->clear();
    typeText(sheet->loginField(), QStringLiteral("a\u00e9b#c\"d"));
    EXPECT_EQ(sheet->loginField()->text(), "abcd");
    // OK needs both fields filled: with a login but no password it stays off.
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    QTest::keyClicks(sheet->pwField(), "x");
    EXPECT_TRUE(sheet->okButton()->isEnabled());

    // An unknown login is refused from the drive's user list without asking the drive, which is
    // why the check at the end finds no password check sent.
    sheet->okButton()->click();  // no such user
    EXPECT_EQ(sheet->errorMsg()->text(), "Authentification failed (No such username)");
    EXPECT_TRUE(sheet->loginField()->text().isEmpty());
    QTest::keyClicks(sheet->loginField(), "nobody");
    QTest::keyClicks(sheet->pwField(), "x");
    sheet->okButton()->click();
    // The second error reuses the line the first one opened, so the sheet is one line taller, not
    // two. Cancelling takes that line away again.
    EXPECT_EQ(sheet->height(), AuthentificationSheetController::kBaseHeight + UserSheet::kErrorLineHeight);
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->height(), AuthentificationSheetController::kBaseHeight);
    EXPECT_TRUE(sheet->errorMsg()->isHidden());
    // Opening the sheet pressed the edit button in; without a log-in it has to come out again.
    EXPECT_FALSE(panel->editButton()->isChecked());
    EXPECT_TRUE(sent("Command_CheckUserPassword").empty());
}

TEST_F(SecurityPanelTest, AddUserChecksRunInOrderAndCompareNamesExactly)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    panel->newUserButton()->click();
    AddUserSheetController* add = panel->mAddUserSheetController();
    // Both rules are broken at once, a used name and two different passwords, so the message tells
    // which check runs first. The mismatch wins and the name stays in its field.
    QTest::keyClicks(add->loginCell(), "bob");
    QTest::keyClicks(add->pw1Cell(), "One1");
    QTest::keyClicks(add->pw2Cell(), "Two2");
    EXPECT_GT(add->passwordStrength(), 0.0f);
    add->okButton()->click();
    EXPECT_EQ(add->errorMsg()->text(), "Different passwords");
    EXPECT_TRUE(add->pw1Cell()->text().isEmpty());
    EXPECT_EQ(add->passwordStrength(), 0.0f);
    EXPECT_EQ(add->loginCell()->text(), "bob");

    QTest::keyClicks(add->pw1Cell(), "Same3");
    QTest::keyClicks(add->pw2Cell(), "Same3");
    add->okButton()->click();
    EXPECT_EQ(add->errorMsg()->text(), "User name already used");
    // Only the name is emptied this time. The two equal passwords stay, so the next attempt needs
    // nothing but a new login.
    EXPECT_TRUE(add->loginCell()->text().isEmpty());
    EXPECT_EQ(add->height(), AddUserSheetController::kBaseHeight + UserSheet::kErrorLineHeight);

    // Differs from bob only in its capital letter. Names are compared exactly, so it counts as
    // free.
    QTest::keyClicks(add->loginCell(), "Bob");
    add->isAdmin()->setChecked(true);
    add->okButton()->click();
    ASSERT_TRUE(usersAre(3));
    EXPECT_EQ(sent("Command_AddUser"), std::vector<std::string>({ "Bob, <secret>, 1, 1, <secret>" }));
    // The tick does not carry over to the next user added from this sheet.
    EXPECT_FALSE(add->isAdmin()->isChecked());
}

TEST_F(SecurityPanelTest, RefusedAddKeepsTheSheetOpen)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    // Injected after the log-in, so only the add is refused.
    service->control("Control_InjectFault", { kDrive, "fail", "Command_AddUser", "1", "0" });
    AddUserSheetController* add = submitNewUser("carol", kCarolPassword);
    // Read right after OK, while the sheet still waits: the fields are locked until the answer
    // comes and open again after the refusal, with the login kept.
    EXPECT_FALSE(add->loginCell()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !add->isWaiting(); }, 10000));
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->errorMsg()->text(), "Adding is impossible");
    EXPECT_EQ(add->loginCell()->text(), "carol");
    EXPECT_TRUE(add->loginCell()->isEnabled());
}

TEST_F(SecurityPanelTest, ResetNeedsAnAdministratorConfirmedByTheDrive)
{
    ASSERT_TRUE(start());
    QSignalSpy formating(panel, &SecurityPanelController::formatingRequested);
    panel->resetButton()->click();
    ResetSheetController* reset = panel->mResetSheetController();
    ASSERT_TRUE(reset->isVisible());
    EXPECT_EQ(reset->forwarderName(), ResetSheetController::kForwarderName);
    QTest::keyClicks(reset->loginField(), "bob");
    QTest::keyClicks(reset->pwField(), kBobPassword);
    reset->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reset->errorMsg()->isHidden(); }, 10000));
    EXPECT_EQ(reset->errorMsg()->text(), "Administrator authorization needed");
    // Unlike the other sheets, this one does not grow when it shows an error.
    EXPECT_EQ(reset->height(), ResetSheetController::kBaseHeight);

    reset->loginField()->clear();
    reset->pwField()->clear();
    QTest::keyClicks(reset->loginField(), "alice");
    QTest::keyClicks(reset->pwField(), "Wrong1");
    reset->okButton()->click();
    // The error line is already visible from the first attempt, so the wait looks for the emptied
    // password field instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reset->pwField()->text().isEmpty(); }, 10000));
    EXPECT_EQ(reset->errorMsg()->text(), "Invalid identification");
    EXPECT_EQ(formating.count(), 0);

    // The login "alice" is still in its field, so the password alone completes the form.
    QTest::keyClicks(reset->pwField(), kAlicePassword);
    reset->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return formating.count() == 1; }, 10000));
    // The signal hands over the administrator with the password typed here, which the formatting
    // needs in order to act on the drive.
    auto* admin = formating.front().front().value<User*>();
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->mName(), "alice");
    EXPECT_EQ(admin->mPassword(), kAlicePassword);
    EXPECT_FALSE(reset->isVisible());
    EXPECT_EQ(reset->forwarderName(), QString());
    // The last panel in the list is the one that tells the drive's present state; it has changed
    // from the users panel to the formatting panel.
    const QList<PanelController*> shown = controller(kDrive)->mPanelsToDisplay();
    EXPECT_EQ(shown.back()->mPanelId(), PanelIds::kSecurityFormating);
    // The forwarder that delivered the answer is gone once the event loop turned.
    QCoreApplication::processEvents();
}

TEST_F(SecurityPanelTest, LockOrUnlockStartsTheStatusItemAndAsksItToActOnTheDrive)
{
    ASSERT_TRUE(start());
    int launches = 0;
    // The comma operator counts the call and then answers true, as if the status item had started;
    // no program is launched.
    SecurityEnabledPanelController::setStatusItemLauncher([&] { return ++launches, true; });
    // Listening has to begin before the click, or the request could be sent with nobody there to
    // receive it.
    listenAsStatusItem();
    panel->lockButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statusItemEvents.isEmpty(); }, 10000));
    EXPECT_EQ(launches, 1);
    const platform::AppleEvent& event = statusItemEvents.front();
    EXPECT_EQ(event.eventClass, "XRsi");
    EXPECT_EQ(event.eventId, "XRlk");
    // The request names the drive by its device id, so the status item knows which one to lock or
    // unlock.
    EXPECT_EQ(std::get<std::string>(event.parameters.at("XRsn")), kDrive);
}

TEST_F(SecurityPanelTest, UnansweredRenameEndsItsWaitWithAnAlert)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(logIn("alice", kAlicePassword));
    // Shortened only after the log-in, which still had the normal time to be answered.
    UserSheet::setAnswerTimeoutMs(200);
    service->control("Control_InjectFault", { kDrive, "drop", "Command_ChangeUserName", "1", "0" });
    selectUser("bob");
    panel->mChangeNameField()->setText(QStringLiteral("robert"));
    panel->controlTextDidEndEditing();
    EXPECT_TRUE(panel->isWaitingForChangeNameResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isWaitingForChangeNameResult(); }, 10000));
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.front().messageText, "The drive did not answer");
    // The wait must not leave the panel locked: once it has ended, alice may edit bob again.
    EXPECT_EQ(panel->canEdit(), 1);
}

// A wait that ended with "The drive did not answer", then the drive's answer: the answer is
// dropped with one trace line, nothing is sent or started, and the user may press OK again.
class LateAnswerTest;
// Plain function pointers take both the static members of LateAnswerTest and the captureless
// lambdas of the list below, and keep a case easy to copy for GoogleTest.
struct LateAnswerCase {
    const char* name;
    const char* heldCommand;  // the drive answers it only after the time-out
    int timeoutMs;            // long enough for the answers before the held one
    // Opens the wait (the time-out is short from here on) and answers whether it started.
    bool (*begin)(LateAnswerTest&);
    // True once the wait ended with its time-out report.
    bool (*timedOut)(LateAnswerTest&);
    // What must hold after the late answer: nothing it would have done.
    void (*nothingDone)(LateAnswerTest&);
};

// GoogleTest finds this function by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const LateAnswerCase& c, std::ostream* out) { *out << c.name; }

// One test body serves every kind of wait; the case supplies how to begin it, how to see its end
// and what must not have happened. The using lines make the protected members public, because the
// lambdas in the case list stand outside the class.
class LateAnswerTest : public SecurityPanelTest, public testing::WithParamInterface<LateAnswerCase> {
public:
    using SecurityPanelTest::alerts;
    using SecurityPanelTest::controller;
    using SecurityPanelTest::panel;
    using SecurityPanelTest::sent;

    // The held answer comes this long after the time-out has run out.
    static constexpr int kLateByMs = 1500;

    // Called after any log-in a case needs. In the cases that hold the password check, an earlier
    // call would delay the log-in's own check and let it time out.
    void holdAnswer()
    {
        const int timeout = GetParam().timeoutMs;
        // The delay counts from the command: 50 ms of waiting gives an answer after 1550 ms, and
        // 2000 ms gives 3500 ms. The time-out therefore runs out first in both.
        service->control("Control_InjectFault", { kDrive, "delay", GetParam().heldCommand, "1", std::to_string(timeout + kLateByMs) });
        UserSheet::setAnswerTimeoutMs(timeout);
    }

    static bool sheetReportsNoAnswer(const UserSheet* sheet)
    {
        // Both parts are needed: the text alone does not show that the wait is over, and a wait
        // can also end with another message.
        return !sheet->isWaiting() && sheet->errorMsg()->text() == "The drive did not answer";
    }

    // Answers whether the sheet is waiting after OK. False would mean that nothing was sent, and
    // the test stops there instead of waiting for a time-out that cannot come.
    static bool beginLogIn(LateAnswerTest& t)
    {
        t.holdAnswer();
        t.panel->editButton()->click();
        AuthentificationSheetController* sheet = t.panel->mAuthentificationSheetController();
        QTest::keyClicks(sheet->loginField(), "alice");
        QTest::keyClicks(sheet->pwField(), kAlicePassword);
        sheet->okButton()->click();
        return sheet->isWaiting();
    }

    static bool beginAddUser(LateAnswerTest& t)
    {
        if (!t.logIn("alice", kAlicePassword))
            return false;
        t.holdAnswer();
        return t.submitNewUser("carol", kCarolPassword)->isWaiting();
    }

    // Opens the change-password sheet on bob, logged in as bob, and confirms it.
    static bool beginChangePassword(LateAnswerTest& t)
    {
        // Serves two cases, since one OK leads to two commands: first the check of the current
        // password, then the change. Which of them is held decides where the wait runs out.
        if (!t.logIn("bob", kBobPassword))
            return false;
        t.selectUser("bob");
        t.holdAnswer();
        t.panel->changePasswordButton()->click();
        ChangePasswordSheetController* change = t.panel->mChangePasswordSheetController();
        QTest::keyClicks(change->pwField(), kBobPassword);
        QTest::keyClicks(change->pw1Field(), "BobNew5");
        QTest::keyClicks(change->pw2Field(), "BobNew5");
        change->okButton()->click();
        return change->isWaiting();
    }

    static bool beginReset(LateAnswerTest& t)
    {
        // No log-in comes first here, as the reset sheet asks for an administrator itself.
        t.holdAnswer();
        t.panel->resetButton()->click();
        ResetSheetController* reset = t.panel->mResetSheetController();
        QTest::keyClicks(reset->loginField(), "alice");
        QTest::keyClicks(reset->pwField(), kAlicePassword);
        reset->okButton()->click();
        return reset->isWaiting();
    }

    static bool beginRename(LateAnswerTest& t)
    {
        if (!t.logIn("alice", kAlicePassword))
            return false;
        // The field and the check box act on the selected row, so bob is chosen before the
        // time-out becomes short.
        t.selectUser("bob");
        t.holdAnswer();
        t.panel->mChangeNameField()->setText(QStringLiteral("robert"));
        t.panel->controlTextDidEndEditing();
        return t.panel->isWaitingForChangeNameResult();
    }

    static bool beginRightChange(LateAnswerTest& t)
    {
        if (!t.logIn("alice", kAlicePassword))
            return false;
        t.selectUser("bob");
        t.holdAnswer();
        // Bob is no administrator, so this click asks to give him the right, which alice may do.
        t.panel->checkIsAdmin()->click();
        return t.panel->isWaitingForChangeAdminResult();
    }

    // Renames and right changes have no sheet to show an error in, so their time-out appears as an
    // alert. Exactly one is allowed: a second would mean that something else was reported too.
    static bool panelReportsNoAnswer(LateAnswerTest& t)
    {
        return !t.panel->isWaitingForChangeNameResult() && !t.panel->isWaitingForChangeAdminResult()
            && t.alerts.alerts.size() == 1 && t.alerts.alerts.front().messageText == "The drive did not answer";
    }

    // Checked after the late answer has arrived: it must not have closed the sheet, replaced the
    // message or left OK disabled.
    static void expectSheetOpenForAnotherTry(const UserSheet* sheet)
    {
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->errorMsg()->text(), "The drive did not answer");
        EXPECT_TRUE(sheet->okButton()->isEnabled());
    }
};

TEST_P(LateAnswerTest, IsDroppedWithOneTraceLineAndDoesNothing)
{
    ASSERT_TRUE(start());
    const TraceLog log;  // after the start, which sets tracing from the preferences
    // Watched in every case, though only the reset could ask for formatting; the others must not
    // do so either.
    QSignalSpy formating(panel, &SecurityPanelController::formatingRequested);
    ASSERT_TRUE(GetParam().begin(*this));
    ASSERT_TRUE(QTest::qWaitFor([&] { return GetParam().timedOut(*this); }, 10000));
    // For the added user the line sought contains "Command_AddUser_Result dropped", as answers
    // carry the command's name with _Result behind it.
    const std::string dropped = std::string(GetParam().heldCommand) + "_Result dropped";
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.linesWith(dropped) > 0; }, 10000)) << log.text();
    // Gives a command wrongly sent in response to the late answer time to show up in the log
    // before the checks below.
    roundTrip();
    EXPECT_EQ(log.linesWith(dropped), 1) << log.text();
    EXPECT_EQ(formating.count(), 0);
    GetParam().nothingDone(*this);
}

// The first text of each case becomes part of the test's name, so it has to be unique and made of
// letters and digits only. The password change appears twice, once for each of its two commands.
INSTANTIATE_TEST_SUITE_P(Waits, LateAnswerTest, testing::Values(
    LateAnswerCase { "LogIn", "Command_CheckUserPassword", 50, &LateAnswerTest::beginLogIn,
        [](LateAnswerTest& t) { return LateAnswerTest::sheetReportsNoAnswer(t.panel->mAuthentificationSheetController()); },
        [](LateAnswerTest& t) {
            // The held answer accepts alice's password, yet coming late it must not log her in.
            EXPECT_FALSE(t.panel->userIsLogged());
            LateAnswerTest::expectSheetOpenForAnotherTry(t.panel->mAuthentificationSheetController());
        } },
    LateAnswerCase { "AddUser", "Command_AddUser", 50, &LateAnswerTest::beginAddUser,
        [](LateAnswerTest& t) { return LateAnswerTest::sheetReportsNoAnswer(t.panel->mAddUserSheetController()); },
        [](LateAnswerTest& t) {
            AddUserSheetController* add = t.panel->mAddUserSheetController();
            LateAnswerTest::expectSheetOpenForAnotherTry(add);
            // The fields were locked during the wait, and the time-out has to open them again for
            // another attempt.
            EXPECT_TRUE(add->loginCell()->isEnabled());
            EXPECT_TRUE(add->isAdmin()->isEnabled());
        } },
    LateAnswerCase { "ChangePasswordCheck", "Command_CheckUserPassword", 50, &LateAnswerTest::beginChangePassword,
        [](LateAnswerTest& t) { return LateAnswerTest::sheetReportsNoAnswer(t.panel->mChangePasswordSheetController()); },
        [](LateAnswerTest& t) {
            // The check succeeded on the drive, but too late, so the change that normally follows
            // it must not be sent.
            EXPECT_TRUE(t.sent("Command_ChangeUserPassword").empty());
            LateAnswerTest::expectSheetOpenForAnotherTry(t.panel->mChangePasswordSheetController());
        } },
    LateAnswerCase { "ChangePasswordChange", "Command_ChangeUserPassword", 2000, &LateAnswerTest::beginChangePassword,
        [](LateAnswerTest& t) { return LateAnswerTest::sheetReportsNoAnswer(t.panel->mChangePasswordSheetController()); },
        [](LateAnswerTest& t) {
            // The drive may have carried the change out by now, but the panel goes by the answers
            // it accepts and keeps the old password as the one in use.
            EXPECT_EQ(t.panel->loggedUser()->mPassword(), kBobPassword);
            ChangePasswordSheetController* change = t.panel->mChangePasswordSheetController();
            LateAnswerTest::expectSheetOpenForAnotherTry(change);
            EXPECT_TRUE(change->pw1Field()->isEnabled());
        } },
    LateAnswerCase { "Reset", "Command_CheckUserPassword", 50, &LateAnswerTest::beginReset,
        [](LateAnswerTest& t) { return LateAnswerTest::sheetReportsNoAnswer(t.panel->mResetSheetController()); },
        [](LateAnswerTest& t) {
            LateAnswerTest::expectSheetOpenForAnotherTry(t.panel->mResetSheetController());
            // A late confirmation must not start the formatting, so the users panel is still the
            // last one shown.
            EXPECT_EQ(t.controller(kDrive)->mPanelsToDisplay().back()->mPanelId(), PanelIds::kSecurityEnabled);
        } },
    LateAnswerCase { "Rename", "Command_ChangeUserName", 50, &LateAnswerTest::beginRename, &LateAnswerTest::panelReportsNoAnswer,
        [](LateAnswerTest& t) { EXPECT_EQ(t.panel->canEdit(), 1); } },
    LateAnswerCase { "AdministratorRight", "Command_ChangeUserIsAdmin", 50, &LateAnswerTest::beginRightChange,
        &LateAnswerTest::panelReportsNoAnswer,
        [](LateAnswerTest& t) { EXPECT_TRUE(t.panel->checkIsAdmin()->isEnabled()); } }),
    [](const testing::TestParamInfo<LateAnswerCase>& info) { return std::string(info.param.name); });

class SecurityDisabledPanelTest : public ManagerFixture {
protected:
    SecurityDisabledPanelController* start()
    {
        // The disk tool is put in place before the manager starts, because the formatting at the
        // end of the test partitions and mounts a volume.
        if (!diskutil_standin::install(platform::systemRoot()))
            return nullptr;
        service::DriveRecord record = encryptedDrive(kDrive, 3);
        // A drive without users counts as not yet encrypted, which is what brings up this panel
        // instead of the one with the user table.
        record.users.clear();
        startService({ record });
        startManager();
        if (!waitForPublished(1))
            return nullptr;
        select(kDrive);
        return qobject_cast<SecurityDisabledPanelController*>(controller(kDrive)->getPanelWithId(PanelIds::kSecurityDisabled));
    }

    // Only the repeated password varies: "First1" matches and anything else is a mismatch. Text is
    // added to what the cells hold, so the sheet has to be freshly opened.
    static void fill(AdminInfoSheetController* sheet, const char* pw2)
    {
        QTest::keyClicks(sheet->loginCell(), "admin");
        QTest::keyClicks(sheet->pw1Cell(), "First1");
        QTest::keyClicks(sheet->pw2Cell(), pw2);
    }

    RecordingAlertPresenter alerts;
};

TEST_F(SecurityDisabledPanelTest, ReturnInTheWarningCancelsAndFormatStarts)
{
    SecurityDisabledPanelController* panel = start();
    ASSERT_NE(panel, nullptr);
    QSignalSpy formating(panel, &SecurityPanelController::formatingRequested);
    panel->enableButton()->click();
    AdminInfoSheetController* sheet = panel->mAdminInfoSheetController();
    ASSERT_TRUE(sheet->isVisible());
    fill(sheet, "Other2");
    sheet->okButton()->click();
    EXPECT_EQ(sheet->errorMsg()->text(), "Different passwords");
    EXPECT_TRUE(sheet->pw1Cell()->text().isEmpty());
    // The mismatch empties the password cells, and OK stays off until they are filled again.
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    EXPECT_EQ(sheet->height(), AdminInfoSheetController::kBaseHeight + UserSheet::kErrorLineHeight);
    sheet->endAdminInfoSheetCancel();

    panel->enableButton()->click();
    fill(sheet, "First1");
    sheet->okButton()->click();  // the recorder answers as Return does
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->height(), AdminInfoSheetController::kBaseHeight);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.front().messageText, "All current data will be lost. Do you really want to proceed?");
    // Cancel comes first here, so the recorder's answer without a prepared choice cancels. In the
    // warning before removing a user the first button is the one that acts.
    EXPECT_EQ(alerts.alerts.front().buttons, QStringList({ "Cancel", "Format" }));
    EXPECT_EQ(formating.count(), 0);

    // Position 1 is Format. The sheet was closed by the cancelled warning, so it is opened and
    // filled anew.
    alerts.answers = { 1 };
    panel->enableButton()->click();
    fill(sheet, "First1");
    sheet->okButton()->click();
    ASSERT_EQ(formating.count(), 1);
    auto* admin = formating.front().front().value<User*>();
    EXPECT_EQ(admin->mName(), "admin");
    EXPECT_EQ(admin->mPassword(), "First1");
    EXPECT_TRUE(admin->isAdmin());
    // The switch to the formatting panel happens within the click, without waiting for the drive.
    EXPECT_EQ(controller(kDrive)->mPanelsToDisplay().back()->mPanelId(), PanelIds::kSecurityFormating);
    // The formatting panel has the run: it adds the administrator as the drive's first user,
    // partitions and mounts the drive, then the panel for encryption on shows the new user.
    auto* formatingPanel = qobject_cast<FormatingPanelController*>(controller(kDrive)->getPanelWithId(PanelIds::kSecurityFormating));
    ASSERT_NE(formatingPanel, nullptr);
    // Thirty seconds instead of the usual ten, as the run covers several steps on the drive and
    // the disk.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !formatingPanel->isRunning(); }, 30000));
    // The administrator flag is 1 and the acting id 0: the drive has no user yet who could act for
    // the first one.
    EXPECT_EQ(commandArguments(kDrive, "Command_AddUser"), std::vector<std::string>({ "admin, <secret>, 1, 0, <secret>" }));
    ASSERT_EQ(alerts.alerts.size(), 2);  // the two warnings, no failure
    // The second alert repeats the first one's warning, so the run itself reported nothing.
    EXPECT_EQ(alerts.alerts.back().messageText, alerts.alerts.front().messageText);
    EXPECT_EQ(platform::MountTable::mountedVolumes().size(), 1u);
    // Waited for separately, since the run can end before the panel list has changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller(kDrive)->mPanelsToDisplay().back()->mPanelId() == PanelIds::kSecurityEnabled; }, 10000));
    auto* enabled = qobject_cast<SecurityEnabledPanelController*>(controller(kDrive)->mPanelsToDisplay().back());
    auto* drive = qobject_cast<EncryptedDevice*>(controller(kDrive)->mDevice());
    // The drive's list and the table fill at different moments, and the first entry can still be
    // null while the list is empty, so it is tested before its name is read.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const User* first = drive->getUserAtIndex(0);
        return enabled->mTableView()->rowCount() == 1 && first && first->mName() == "admin" && first->isAdmin();
    }, 10000));
}
