#pragma once

#include "SecurityPanelController.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class AddUserSheetController;
class AuthentificationSheetController;
class ChangePasswordSheetController;
class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class ResetSheetController;
#include "Models/User.h"

namespace Ui {
class SecurityEnabledView;
}

// The encryption tab of a drive whose security is on: the drive's users, logging in as one of
// them, adding, removing and renaming users, the administrator right, password change, reset,
// and lock or unlock through the status item.
//
// Every user command carries the logged-in user's id and the password typed for them at log-in,
// last; that password lives only in the user's record (SecretText) and is wiped at log-out, when
// the user leaves the drive's list and when the panel is destroyed. An action on a user needs a
// selected row; with none, nothing is sent. The panel never edits the drive's list: the service's
// user-list broadcast shows the result. A rename or right change that gets no answer within
// UserSheet::answerTimeoutMs() ends its wait with an alert; its answer, should it come later, is
// dropped with one trace line. Main thread only.
class SecurityEnabledPanelController : public SecurityPanelController {
    Q_OBJECT
    Q_PROPERTY(User* loggedUser READ loggedUser NOTIFY loggedUserChanged)
    Q_PROPERTY(bool userIsLogged READ userIsLogged WRITE setUserIsLogged NOTIFY userIsLoggedChanged)
    Q_PROPERTY(int canEdit READ canEdit WRITE setCanEdit NOTIFY canEditChanged)
    Q_PROPERTY(bool selectedUserIsLastAdmin READ selectedUserIsLastAdmin WRITE setSelectedUserIsLastAdmin NOTIFY selectedUserIsLastAdminChanged)
    Q_PROPERTY(int selectedUserIndex READ selectedUserIndex NOTIFY selectedUserIndexChanged)
    Q_PROPERTY(bool isWaitingForChangeNameResult READ isWaitingForChangeNameResult WRITE setIsWaitingForChangeNameResult NOTIFY isWaitingForChangeNameResultChanged)
    Q_PROPERTY(bool isWaitingForChangeAdminResult READ isWaitingForChangeAdminResult WRITE setIsWaitingForChangeAdminResult NOTIFY isWaitingForChangeAdminResultChanged)

public:
    static constexpr const char* kForwarderName = "SecurityEnabledPanelController_client";
    static constexpr int kMaximumUsers = 10;
    using LogInCallBack = void (SecurityEnabledPanelController::*)(QObject* sender);
    // Starts the status item; true when it was started.
    using StatusItemLauncher = std::function<bool()>;

    explicit SecurityEnabledPanelController(DeviceController* controller, QObject* parent = nullptr);
    ~SecurityEnabledPanelController() override;

    void endSheets() override;

    // Actions (sender: the log-in sheet when it calls back after a successful log-in).
    void callEdit();
    void callAddUser(QObject* sender = nullptr);
    void callRemoveUser(QObject* sender = nullptr);
    void callChangePassword();
    void callResetSheet();
    void checkBoxChanged();
    void lockUnlock();
    void controlTextDidEndEditing();

    void tableViewSelectionDidChange();
    void setLoggedUser(User* user);
    void editButtonSetPressed(bool pressed);
    void updateSelectedUserIsLastAdmin();
    void beginRemoveUser();
    void removeUserEnded(int code, User* target);
    // Sends "Command_ChangeUserPassword" for target; false (nothing sent) without a logged-in user.
    bool sendChangePassword(User* target, const QString& newPassword);
    // Sends command with arguments followed by the acting id and password through the panel's
    // forwarder; false (nothing sent) without a logged-in user.
    bool sendWithCredentials(const QString& command, QStringList arguments);
    // Sends command through the panel's forwarder.
    void sendFromPanel(const QString& command, const QStringList& arguments);

    // A user command's result code (element 0 of its reply); 0 for an empty reply.
    static int replyCode(const QStringList& arguments);

    // The selected row's user; null without a selected row.
    User* selectedUser() const;

    User* loggedUser() const { return mLoggedUser; }
    bool userIsLogged() const { return mUserIsLogged; }
    void setUserIsLogged(bool logged);
    int canEdit() const { return mCanEdit; }
    void setCanEdit(int canEdit);
    bool selectedUserIsLastAdmin() const { return mSelectedUserIsLastAdmin; }
    void setSelectedUserIsLastAdmin(bool last);
    // The selected row; -1 without one.
    int selectedUserIndex() const { return mSelectedUserIndex; }
    bool isWaitingForChangeNameResult() const { return mWaitingForName; }
    void setIsWaitingForChangeNameResult(bool waiting);
    bool isWaitingForChangeAdminResult() const { return mWaitingForAdmin; }
    void setIsWaitingForChangeAdminResult(bool waiting);

    AuthentificationSheetController* mAuthentificationSheetController() const { return mAuthentification; }
    AddUserSheetController* mAddUserSheetController() const { return mAddUser; }
    ChangePasswordSheetController* mChangePasswordSheetController() const { return mChangePassword; }
    ResetSheetController* mResetSheetController() const { return mReset; }

    QTableWidget* mTableView() const;
    QPushButton* editButton() const;
    QPushButton* newUserButton() const;
    QPushButton* removeButton() const;
    QPushButton* changePasswordButton() const;
    QPushButton* resetButton() const;
    QPushButton* lockButton() const;
    QLineEdit* mChangeNameField() const;
    QCheckBox* checkIsAdmin() const;
    // Selects row (-1: none) as a click would.
    void selectRow(int row);

    // The process's way to start the status item (the manager bundle's copy unless a test set
    // another one).
    static void setStatusItemLauncher(StatusItemLauncher launcher);

    Q_INVOKABLE void Command_ChangeUserName_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_AddUser_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_RemoveUser_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_ChangeUserIsAdmin_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_ChangeUserPassword_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_CheckUserPassword_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_Unlock_Result(const QStringList& arguments);

signals:
    void loggedUserChanged();
    void userIsLoggedChanged();
    void canEditChanged();
    void selectedUserIsLastAdminChanged();
    void selectedUserIndexChanged();
    void isWaitingForChangeNameResultChanged();
    void isWaitingForChangeAdminResultChanged();

private:
    void reloadTable();
    void showSelectedUser();
    void updateControls();
    void usersChanged();
    void enableNewUserButtonBelow(int count);
    bool administratorIsLogged() const;
    void denied(const QString& informative, const QStringList& buttons = {});
    void answerTimedOut();

    std::unique_ptr<Ui::SecurityEnabledView> mUi;
    AuthentificationSheetController* mAuthentification;
    AddUserSheetController* mAddUser;
    ChangePasswordSheetController* mChangePassword;
    ResetSheetController* mReset;
    QTimer* mAnswerTimer;
    QPointer<User> mLoggedUser;
    bool mUserIsLogged = false;
    int mCanEdit = 0;
    bool mSelectedUserIsLastAdmin = false;
    int mSelectedUserIndex = -1;
    bool mWaitingForName = false;
    bool mWaitingForAdmin = false;
    bool mEditingName = false;
};
