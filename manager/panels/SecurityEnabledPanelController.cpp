/*
 * Manages the user accounts of an encrypted drive: a table of users, and actions that the
 * logged-in user takes on the selected one. What is allowed follows from mLoggedUser, the selected
 * row and mCanEdit, and tableViewSelectionDidChange works it out again after a login, a list
 * change or a rename or administrator answer. Renaming, removal, the administrator right and
 * password changes pass through sendWithCredentials, which needs a logged-in user. Renames and
 * administrator changes also lock their controls until the answer arrives or a shared timer runs
 * out. Locking takes another route, an Apple event to the status item.
 */
#include "SecurityEnabledPanelController.h"

#include "ui_SecurityEnabledView.h"

#include "manager/views/AccountTextValidator.h"
#include "manager/views/EditingEndWatcher.h"
#include "manager/sheets/AddUserSheetController.h"
#include "Controllers/DeviceController.h"
#include "manager/AlertPresenter.h"
#include "platform/AppleEvents.h"
#include "platform/ApplicationBundles.h"
#include "manager/sheets/AuthentificationSheetController.h"
#include "manager/sheets/ChangePasswordSheetController.h"
#include "Controllers/DeviceController.h"
#include "Models/EncryptedDevice.h"
#include "manager/PanelIds.h"
#include "manager/sheets/ResetSheetController.h"
#include "Models/ServiceMessaging.h"
#include "Models/User.h"
#include "manager/views/UserCell.h"
#include "manager/sheets/UserSheet.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "launcher/mac/ZVProcessInfo.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/ZervaApplications.h"

#include <QHeaderView>
#include <QTimer>

namespace {

// Counted in UTF-16 units, as QString::size does: a login of 16 passes and one of 17 is refused.
constexpr int kMaximumLength = 16;

// True only when the bundle path and the helper inside it were found and opening it succeeded; a
// failure of any step gives false.
bool launchBundledStatusItem()
{
    const auto bundle = platform::mainBundlePath();
    const auto statusItem = bundle ? platform::pathForAuxiliaryExecutable(*bundle, zerva::kStatusItemBundleName) : std::nullopt;
    return statusItem && platform::openApplication(*statusItem);
}

SecurityEnabledPanelController::StatusItemLauncher& statusItemLauncher()
{
    // A function-local static, created at first use and returned by reference, so a launcher set
    // once holds for all panels of the process.
    static SecurityEnabledPanelController::StatusItemLauncher launcher = &launchBundledStatusItem;
    return launcher;
}

}  // namespace

SecurityEnabledPanelController::SecurityEnabledPanelController(DeviceController* controller, QObject* parent)
    : SecurityPanelController(controller, PanelIds::kSecurityEnabled, parent)
    , mUi(std::make_unique<Ui::SecurityEnabledView>())
    , mAnswerTimer(new QTimer(this))
{
    mUi->setupUi(view());
    mAuthentification = new AuthentificationSheetController(this, view());
    mAddUser = new AddUserSheetController(this, view());
    mChangePassword = new ChangePasswordSheetController(this, view());
    mReset = new ResetSheetController(this, view());

    QTableWidget* table = mUi->mTableView;
    table->setColumnCount(1);
    // The only column is drawn by UserCell, which finds its User through the item's UserRole data
    // set in reloadTable.
    table->setItemDelegateForColumn(0, new UserCell(table));
    table->verticalHeader()->setDefaultSectionSize(UserCell::kRowHeight);
    mUi->isWaitingNameSpinning->hide();
    mUi->isWaitingAdminSpinning->hide();
    mUi->mChangeNameField->setValidator(new AccountTextValidator(mUi->mChangeNameField));
    // A single timer serves both the rename and the administrator change; starting the second wait
    // restarts it.
    mAnswerTimer->setSingleShot(true);
    connect(mAnswerTimer, &QTimer::timeout, this, &SecurityEnabledPanelController::answerTimedOut);

    connect(table, &QTableWidget::itemSelectionChanged, this, &SecurityEnabledPanelController::tableViewSelectionDidChange);
    connect(mUi->editButton, &QPushButton::clicked, this, [this] { callEdit(); });
    // The lambda passes no sender, so a click is not mistaken for the call that follows a login.
    connect(mUi->newUserButton, &QPushButton::clicked, this, [this] { callAddUser(); });
    connect(mUi->removeButton, &QPushButton::clicked, this, [this] { callRemoveUser(); });
    connect(mUi->changePasswordButton, &QPushButton::clicked, this, &SecurityEnabledPanelController::callChangePassword);
    connect(mUi->resetButton, &QPushButton::clicked, this, &SecurityEnabledPanelController::callResetSheet);
    connect(mUi->lockButton, &QPushButton::clicked, this, &SecurityEnabledPanelController::lockUnlock);
    // Qt emits clicked for the user's action but not for setChecked, so showing another user or
    // undoing a refused change sends no command.
    connect(mUi->checkIsAdmin, &QCheckBox::clicked, this, &SecurityEnabledPanelController::checkBoxChanged);
    // Only typing marks the name as edited, so entering and leaving the field without a change
    // sends nothing.
    connect(mUi->mChangeNameField, &QLineEdit::textEdited, this, [this] { mEditingName = true; });
    connect(new EditingEndWatcher(mUi->mChangeNameField), &EditingEndWatcher::editingEnded, this, [this] {
        if (mEditingName)
            controlTextDidEndEditing();
    });

    // The drive may not be an encrypted one; the page then has no user list to follow and stays
    // empty.
    if (EncryptedDevice* drive = encryptedDevice()) {
        connect(drive, &EncryptedDevice::mUsersChanged, this, &SecurityEnabledPanelController::usersChanged);
        connect(drive, &EncryptedDevice::nextLockActionChanged, this, &SecurityEnabledPanelController::updateControls);
    }
    createForwarder(QString::fromLatin1(kForwarderName));
    reloadTable();
    enableNewUserButtonBelow(kMaximumUsers);
    // Run last to put the page in its logged-out state. No user was logged in, so
    // loggedUserChanged is not emitted, but the button text and the enabled controls are set.
    setLoggedUser(nullptr);
}

SecurityEnabledPanelController::~SecurityEnabledPanelController()
{
    // The password is kept in the User object rather than here, so it has to be wiped there before
    // the panel goes.
    if (mLoggedUser)
        mLoggedUser->setMPassword(QString());
}

QTableWidget* SecurityEnabledPanelController::mTableView() const { return mUi->mTableView; }
QPushButton* SecurityEnabledPanelController::editButton() const { return mUi->editButton; }
QPushButton* SecurityEnabledPanelController::newUserButton() const { return mUi->newUserButton; }
QPushButton* SecurityEnabledPanelController::removeButton() const { return mUi->removeButton; }
QPushButton* SecurityEnabledPanelController::changePasswordButton() const { return mUi->changePasswordButton; }
QPushButton* SecurityEnabledPanelController::resetButton() const { return mUi->resetButton; }
QPushButton* SecurityEnabledPanelController::lockButton() const { return mUi->lockButton; }
QLineEdit* SecurityEnabledPanelController::mChangeNameField() const { return mUi->mChangeNameField; }
QCheckBox* SecurityEnabledPanelController::checkIsAdmin() const { return mUi->checkIsAdmin; }

void SecurityEnabledPanelController::setStatusItemLauncher(StatusItemLauncher launcher)
{
    // An empty launcher brings back the bundled one, so lockUnlock still has something to call.
    statusItemLauncher() = launcher ? std::move(launcher) : StatusItemLauncher(&launchBundledStatusItem);
}

void SecurityEnabledPanelController::endSheets()
{
    // The sheets were built on the view, so they are not touched once it is gone.
    if (!view())
        return;
    mAuthentification->endAuthentificationSheet();
    mAddUser->endAddUserSheet();
    mChangePassword->endChangePasswordSheet();
    mReset->endResetSheet();
}

// --- Table and selection ---

User* SecurityEnabledPanelController::selectedUser() const
{
    // The selected row doubles as an index into the drive's user list, so the table must keep the
    // order of mUsers.
    const EncryptedDevice* drive = encryptedDevice();
    return drive ? drive->getUserAtIndex(mSelectedUserIndex) : nullptr;
}

void SecurityEnabledPanelController::selectRow(int row)
{
    if (row < 0)
        mUi->mTableView->clearSelection();
    else
        mUi->mTableView->selectRow(row);
}

void SecurityEnabledPanelController::usersChanged()
{
    const EncryptedDevice* drive = encryptedDevice();
    // Compared by object, not by name or id: if the logged-in User object is no longer in the
    // list, the session ends, even if another object stands for the same account. Done before the
    // reload, so the table is judged with the right login.
    if (mLoggedUser && (!drive || !drive->mUsers().contains(mLoggedUser.data())))
        setLoggedUser(nullptr);
    reloadTable();
}

void SecurityEnabledPanelController::reloadTable()
{
    const EncryptedDevice* drive = encryptedDevice();
    const QList<User*> users = drive ? drive->mUsers() : QList<User*>();
    User* selected = selectedUser();
    QTableWidget* table = mUi->mTableView;
    // Resizing and selecting would fire itemSelectionChanged in the middle of the refill. The
    // table stays quiet and the handler is called once by hand at the end.
    const QSignalBlocker quiet(table);
    table->setRowCount(int(users.size()));
    for (int row = 0; row < users.size(); ++row) {
        User* user = users.at(row);
        auto* item = new QTableWidgetItem;
        // The item carries only a pointer to the user, so the cell reads current data when it is
        // painted. The table owns the item and deletes the one it replaces.
        item->setData(UserCell::UserRole, QVariant::fromValue<QObject*>(user));
        table->setItem(row, 0, item);
        // Reloads meet the same users again; UniqueConnection keeps the slot from being connected,
        // and then called, several times per change.
        connect(user, &User::selfChanged, this, &SecurityEnabledPanelController::showSelectedUser, Qt::UniqueConnection);
    }
    const int row = selected ? int(users.indexOf(selected)) : -1;
    if (row >= 0)
        table->selectRow(row);
    else
        table->clearSelection();
    tableViewSelectionDidChange();
}

// Also called when the row is unchanged, after a login, an answer or a timeout, because those
// alter the right to edit or must restore it.
void SecurityEnabledPanelController::tableViewSelectionDidChange()
{
    const QModelIndexList rows = mUi->mTableView->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.front().row();
    // A new row drops an unfinished name edit, so the field can show the newly selected user
    // instead of text typed for the previous one.
    if (row != mSelectedUserIndex) {
        mSelectedUserIndex = row;
        mEditingName = false;
        emit selectedUserIndexChanged();
    }
    const User* selected = selectedUser();
    // An administrator may edit any row, others only their own: with an ordinary user logged in,
    // their own row gives 1 and another row gives 0. No login or no selection gives 0.
    setCanEdit(mUserIsLogged && mLoggedUser && selected && (mLoggedUser->isAdmin() || selected == mLoggedUser.data()));
    updateSelectedUserIsLastAdmin();
    showSelectedUser();
}

void SecurityEnabledPanelController::showSelectedUser()
{
    // The items hold pointers and do not change when a user does, so the table has to be told to
    // repaint.
    mUi->mTableView->viewport()->update();
    const User* selected = selectedUser();
    if (!mEditingName)
        mUi->mChangeNameField->setText(selected ? selected->mName() : QString());
    mUi->checkIsAdmin->setChecked(selected && selected->isAdmin());
    updateControls();
}

void SecurityEnabledPanelController::updateControls()
{
    // The right to edit opens the name field and the password button, but the administrator box
    // also needs an administrator logged in: ordinary users can rename themselves, not promote
    // themselves. Each wait closes its own control.
    const bool editable = mCanEdit != 0;
    mUi->mChangeNameField->setEnabled(editable && !mWaitingForName);
    mUi->checkIsAdmin->setEnabled(editable && administratorIsLogged() && !mWaitingForAdmin);
    mUi->changePasswordButton->setEnabled(editable);
    mUi->isWaitingNameSpinning->setVisible(mWaitingForName);
    mUi->isWaitingAdminSpinning->setVisible(mWaitingForAdmin);
    const EncryptedDevice* drive = encryptedDevice();
    // An empty action keeps the text the button already has.
    if (drive && !drive->nextLockAction().isEmpty())
        mUi->lockButton->setText(drive->nextLockAction());
}

void SecurityEnabledPanelController::updateSelectedUserIsLastAdmin()
{
    setSelectedUserIsLastAdmin(userAtIndexIsLastAdmin(mSelectedUserIndex));
}

// The limit varies with the caller, as if countUsers did not yet include the change just answered.
// At kMaximumUsers - 1 users the button is on after a password check but off after an add answer;
// at kMaximumUsers it is on after a removal answer.
void SecurityEnabledPanelController::enableNewUserButtonBelow(int count)
{
    const EncryptedDevice* drive = encryptedDevice();
    mUi->newUserButton->setEnabled(drive && drive->countUsers() < count);
}

bool SecurityEnabledPanelController::administratorIsLogged() const
{
    // Both are tested because mLoggedUser turns null by itself if the User object is destroyed,
    // while the flag stays set.
    return mUserIsLogged && mLoggedUser && mLoggedUser->isAdmin();
}

// --- Log in and log out ---

void SecurityEnabledPanelController::callEdit()
{
    // One button serves both ways. The null argument means that no action follows the login,
    // whereas adding and removing pass themselves.
    if (!mUserIsLogged)
        mAuthentification->beginAuthentificationSheet(nullptr);
    else
        setLoggedUser(nullptr);
}

void SecurityEnabledPanelController::setLoggedUser(User* user)
{
    // The previous user's password is wiped while the pointer still leads to it. Setting the same
    // user again keeps the password, which later commands need.
    if (mLoggedUser && mLoggedUser.data() != user)
        mLoggedUser->setMPassword(QString());
    const bool changed = mLoggedUser.data() != user;
    mLoggedUser = user;
    if (changed)
        emit loggedUserChanged();
    // The pointer is already in place when this signals. The selection update comes last because
    // it reads both the flag and the user.
    setUserIsLogged(user != nullptr);
    editButtonSetPressed(user != nullptr);
    tableViewSelectionDidChange();
}

void SecurityEnabledPanelController::editButtonSetPressed(bool pressed)
{
    QPushButton* button = mUi->editButton;
    QPalette colours = button->palette();
    colours.setColor(QPalette::ButtonText, pressed ? QColor::fromRgbF(0, 0.5, 1, 1) : QColor(Qt::black));
    button->setPalette(colours);
    button->setChecked(pressed);
    button->setText(pressed ? tr("Log out") : tr("Log in"));
}

// --- Add and remove ---

void SecurityEnabledPanelController::callAddUser(QObject* sender)
{
    // Runs up to twice. A click without an administrator opens the login sheet with this method as
    // the follow-up; called again by that sheet, it refuses a user without the right instead of
    // asking for a login again.
    const bool fromLogIn = sender == mAuthentification;
    if (!fromLogIn && !administratorIsLogged()) {
        mAuthentification->beginAuthentificationSheet(&SecurityEnabledPanelController::callAddUser);
        return;
    }
    if (!administratorIsLogged()) {
        denied(tr("You must be administrator to add a new user"), { tr("Ok") });
        return;
    }
    const EncryptedDevice* drive = encryptedDevice();
    // Stops at kMaximumUsers or more; with one fewer there is still room for a single new user.
    if (!drive || drive->countUsers() > kMaximumUsers - 1)
        return;
    mAddUser->beginAddUserSheet();
}

// Follows the same two passes as callAddUser: log in first if needed, then judge the right without
// asking again. The selection and the ban on removing one's own account are checked only after the
// right is settled.
void SecurityEnabledPanelController::callRemoveUser(QObject* sender)
{
    if (sender != mAuthentification && !administratorIsLogged()) {
        mAuthentification->beginAuthentificationSheet(&SecurityEnabledPanelController::callRemoveUser);
        return;
    }
    if (!mUserIsLogged || !mLoggedUser)
        return;
    if (!mLoggedUser->isAdmin()) {
        denied(tr("You must be administrator to remove a user"));
        return;
    }
    const User* selected = selectedUser();
    if (!selected)
        return;
    if (selected == mLoggedUser.data()) {
        denied(tr("You cannot remove your own user account."));
        return;
    }
    beginRemoveUser();
}

void SecurityEnabledPanelController::beginRemoveUser()
{
    User* selected = selectedUser();
    if (!selected)
        return;
    AlertRequest alert;
    alert.window = view() ? view()->window() : nullptr;
    // The last administrator is refused with a plain notice, and the question about removal is not
    // asked.
    if (userAtIndexIsLastAdmin(mSelectedUserIndex)) {
        alert.messageText = tr("Remove aborted");
        alert.informativeText = tr("You cannot remove %1 from the users, he's the last admin.").arg(selected->mName());
        alert.buttons = QStringList { tr("Ok") };
        AlertPresenter::current().present(alert, [](int) {});
        return;
    }
    alert.messageText = tr("Remove user");
    alert.informativeText = tr("Do you really want to remove %1 from the users ?").arg(selected->mName());
    alert.buttons = QStringList { tr("Remove"), tr("Cancel") };
    // The answer may come after the panel or the user has been destroyed. Both guarded pointers
    // turn null in that case, and the removal is then not sent.
    QPointer<SecurityEnabledPanelController> self(this);
    QPointer<User> target(selected);
    AlertPresenter::current().present(alert, [self, target](int button) {
        // Buttons are numbered in list order: "Remove" is 0 and becomes code 1, while "Cancel" is
        // 1 and becomes code 0, like any other result.
        if (self)
            self->removeUserEnded(button == 0 ? 1 : 0, target);
    });
}

void SecurityEnabledPanelController::removeUserEnded(int code, User* target)
{
    if (code != 1 || !target) {
        ZVTrace("Cancel remove");
        return;
    }
    sendWithCredentials(QStringLiteral("Command_RemoveUser"), { QString::number(target->userId()) });
}

// --- Rename and administrator right ---

void SecurityEnabledPanelController::controlTextDidEndEditing()
{
    // Cleared first, because showSelectedUser leaves the field alone while an edit is marked and
    // could not put the old name back on the refusal paths below.
    mEditingName = false;
    User* selected = selectedUser();
    EncryptedDevice* drive = encryptedDevice();
    if (!selected || !drive || !mUserIsLogged) {
        showSelectedUser();
        return;
    }
    const QString name = mUi->mChangeNameField->text();
    // The typed text stays in the field so that it can be shortened, and nothing is sent.
    if (name.size() > kMaximumLength) {
        AlertRequest alert;
        alert.messageText = tr("Login must not exceed %1 characters").arg(kMaximumLength);
        alert.window = view() ? view()->window() : nullptr;
        AlertPresenter::current().present(alert, [](int) {});
        return;
    }
    bool taken = false;
    // The comparison is exact, so "anna" does not clash with "Anna". The selected user is left
    // out, so confirming an unchanged name is not reported as taken.
    for (const User* user : drive->mUsers())
        taken = taken || (user != selected && user->mName() == name);
    if (taken)
        denied(tr("User name already used"));
    // An empty or taken name is given up: the list is asked to update and the field shows the
    // known name again. Only the taken one raises an alert.
    if (name.isEmpty() || taken) {
        drive->updateUserList();
        showSelectedUser();
        return;
    }
    // The controls are locked only if the command was handed over; otherwise there would be no
    // answer to wait for.
    if (sendWithCredentials(QStringLiteral("Command_ChangeUserName"), { QString::number(selected->userId()), name })) {
        setIsWaitingForChangeNameResult(true);
        setCanEdit(0);
    }
}

void SecurityEnabledPanelController::checkBoxChanged()
{
    User* selected = selectedUser();
    // The box has already flipped when this runs, so every refusal has to set it back, here by
    // showing the user's real state.
    if (!selected || !mUserIsLogged) {
        showSelectedUser();
        return;
    }
    const bool checked = mUi->checkIsAdmin->isChecked();
    // With a single administrator, clearing that user's box is refused and the tick returns;
    // setting a box is not restricted here.
    if (!checked && userAtIndexIsLastAdmin(mSelectedUserIndex)) {
        denied(tr("The drive must keep at least one administrator."));
        mUi->checkIsAdmin->setChecked(true);
        return;
    }
    if (sendWithCredentials(QStringLiteral("Command_ChangeUserIsAdmin"),
                            { QString::number(selected->userId()), checked ? QStringLiteral("1") : QStringLiteral("0") })) {
        setCanEdit(0);
        setIsWaitingForChangeAdminResult(true);
    }
}

// --- Password change and reset ---

void SecurityEnabledPanelController::callChangePassword()
{
    // Checked again here, because the method can be called without going through the button that
    // updateControls disables.
    if (selectedUser() && mCanEdit)
        mChangePassword->beginChangePasswordSheet();
}

void SecurityEnabledPanelController::callResetSheet()
{
    mReset->beginResetSheet();
}

// False means that nothing was sent, for lack of a target or a login. True says only that the
// command was handed over; the outcome arrives in Command_ChangeUserPassword_Result.
bool SecurityEnabledPanelController::sendChangePassword(User* target, const QString& newPassword)
{
    return target && sendWithCredentials(QStringLiteral("Command_ChangeUserPassword"), { QString::number(target->userId()), newPassword });
}

// --- Lock and unlock ---

void SecurityEnabledPanelController::lockUnlock()
{
    if (!mDeviceController())
        return;
    // The panel does not lock the drive itself: it makes sure the status item is running and asks
    // it by event.
    ZVProcessInfo processes;
    processes.obtainFreshProcessList();
    // The launcher is called only if the process was not found. A failed launch is traced, and the
    // event is sent all the same.
    if (!processes.findProcessWithName(zerva::kStatusItemExecutableName) && !statusItemLauncher()())
        ZVTrace("Couldn't launch Status Item when starting KZR.");
    ZVTrace("Sending apple event");
    const platform::AppleEvent event { "XRsi", "XRlk", { { "XRsn", toDispatcherText(mDeviceController()->deviceId()) } } };
    platform::sendAppleEvent(zerva::kStatusItemBundleIdentifier, event);
}

// --- Sending ---

bool SecurityEnabledPanelController::sendWithCredentials(const QString& command, QStringList arguments)
{
    if (!mUserIsLogged || !mLoggedUser)
        return false;
    // The credentials go last, after the command's own arguments: user 1 removing user 3 sends
    // "3", "1" and the password of user 1. The list is a copy, so the caller's is not changed.
    arguments << QString::number(mLoggedUser->userId()) << mLoggedUser->mPassword();
    sendToDevice(command, arguments);
    return true;
}

void SecurityEnabledPanelController::sendFromPanel(const QString& command, const QStringList& arguments)
{
    // Adds no credentials, unlike sendWithCredentials, so the caller's list must already be
    // complete.
    sendToDevice(command, arguments);
}

void SecurityEnabledPanelController::denied(const QString& informative, const QStringList& buttons)
{
    AlertRequest alert;
    alert.messageText = tr("Action denied");
    alert.informativeText = informative;
    // An empty list leaves the buttons that AlertRequest comes with.
    if (!buttons.isEmpty())
        alert.buttons = buttons;
    alert.window = view() ? view()->window() : nullptr;
    AlertPresenter::current().present(alert, [](int) {});
}

// --- Replies ---

int SecurityEnabledPanelController::replyCode(const QStringList& arguments)
{
    // An empty answer reads as 0, which the add, password change and login handlers take as
    // failure.
    return arguments.isEmpty() ? 0 : intValue(arguments.at(0));
}

void SecurityEnabledPanelController::Command_ChangeUserName_Result(const QStringList&)
{
    // After a timeout nothing is awaited any more, so a late answer is dropped and cannot disturb
    // the controls.
    if (!mWaitingForName) {
        ZVTrace("Command_ChangeUserName_Result dropped: no answer awaited");
        return;
    }
    // The arguments are not read: success or not, the wait ends and the field goes back to the
    // name the User object holds. The selection update restores the right to edit that was set to
    // 0 on sending.
    setIsWaitingForChangeNameResult(false);
    tableViewSelectionDidChange();
}

void SecurityEnabledPanelController::Command_ChangeUserIsAdmin_Result(const QStringList& arguments)
{
    if (!mWaitingForAdmin) {
        ZVTrace("Command_ChangeUserIsAdmin_Result dropped: no answer awaited");
        return;
    }
    setIsWaitingForChangeAdminResult(false);
    // The code is only traced; the box is then set from the User object, which undoes the tick if
    // the right did not change.
    ZVTrace("Change admin service result : %i", replyCode(arguments));
    tableViewSelectionDidChange();
}

void SecurityEnabledPanelController::Command_RemoveUser_Result(const QStringList& arguments)
{
    ZVTrace("Remove Service result : %i", replyCode(arguments));
    // No row is removed here; rows follow the drive's user list through usersChanged.
    updateSelectedUserIsLastAdmin();
    mUi->mTableView->viewport()->update();
    enableNewUserButtonBelow(kMaximumUsers + 1);
}

void SecurityEnabledPanelController::Command_AddUser_Result(const QStringList& arguments)
{
    const int code = replyCode(arguments);
    ZVTrace("Add user service result : %i", code);
    // Any nonzero code is a success for the sheet.
    mAddUser->addUserServiceResult(code != 0);
    mUi->mTableView->viewport()->update();
    enableNewUserButtonBelow(kMaximumUsers - 1);
}

void SecurityEnabledPanelController::Command_CheckUserPassword_Result(const QStringList& arguments)
{
    const int code = replyCode(arguments);
    ZVTrace("Check user password result : %i", code);
    // Stricter than the add and password change answers: only 1 counts as a correct password, so a
    // code of 2 is refused here but would pass there.
    mAuthentification->authentificationServiceResult(code == 1);
    enableNewUserButtonBelow(kMaximumUsers);
}

void SecurityEnabledPanelController::Command_ChangeUserPassword_Result(const QStringList& arguments)
{
    const int code = replyCode(arguments);
    ZVTrace("Change Password service result : %i", code);
    mChangePassword->changePasswordServiceResult(code != 0);
}

void SecurityEnabledPanelController::Command_Unlock_Result(const QStringList& arguments)
{
    // Only traced. value(0) gives an empty string for an empty answer, where at(0) would be out of
    // range.
    ZVTrace("Unlcok service result %s", qPrintable(arguments.value(0)));
}

void SecurityEnabledPanelController::answerTimedOut()
{
    // An answer does not stop the timer, so it may fire with nothing pending, and then there is
    // nothing to report.
    if (!mWaitingForName && !mWaitingForAdmin)
        return;
    // Both waits end together because they share the timer. The controls are usable again before
    // the alert is shown.
    setIsWaitingForChangeNameResult(false);
    setIsWaitingForChangeAdminResult(false);
    tableViewSelectionDidChange();
    AlertRequest alert;
    alert.messageText = tr("The drive did not answer");
    alert.informativeText = tr("The change may not have been made; the users shown are the drive's last known ones.");
    alert.window = view() ? view()->window() : nullptr;
    AlertPresenter::current().present(alert, [](int) {});
}

// --- Properties ---

void SecurityEnabledPanelController::setUserIsLogged(bool logged)
{
    if (logged == mUserIsLogged)
        return;
    mUserIsLogged = logged;
    emit userIsLoggedChanged();
}

void SecurityEnabledPanelController::setCanEdit(int canEdit)
{
    if (canEdit != mCanEdit) {
        mCanEdit = canEdit;
        emit canEditChanged();
    }
    // Runs even when the value is the same, since the login, the selected user or a wait may have
    // changed and the controls depend on those too.
    updateControls();
}

void SecurityEnabledPanelController::setSelectedUserIsLastAdmin(bool last)
{
    // Listeners hear only of real changes, although this is recomputed with each selection update.
    if (last == mSelectedUserIsLastAdmin)
        return;
    mSelectedUserIsLastAdmin = last;
    emit selectedUserIsLastAdminChanged();
}

void SecurityEnabledPanelController::setIsWaitingForChangeNameResult(bool waiting)
{
    if (waiting == mWaitingForName)
        return;
    mWaitingForName = waiting;
    // Restarts the timer if the other wait already runs, which gives both the full time from now.
    // Ending a wait leaves it running.
    if (waiting)
        mAnswerTimer->start(UserSheet::answerTimeoutMs());
    updateControls();
    emit isWaitingForChangeNameResultChanged();
}

void SecurityEnabledPanelController::setIsWaitingForChangeAdminResult(bool waiting)
{
    if (waiting == mWaitingForAdmin)
        return;
    mWaitingForAdmin = waiting;
    if (waiting)
        mAnswerTimer->start(UserSheet::answerTimeoutMs());
    // The controls are brought up to date before the signal, so a listener finds the page
    // consistent with the new state.
    updateControls();
    emit isWaitingForChangeAdminResultChanged();
}
