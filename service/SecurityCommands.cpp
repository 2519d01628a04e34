/*
 * Carries out the user and lock commands of encrypted drives on a DriveRecord. Handlers that edit
 * the user list check the acting user and the arguments before they touch it, and report the
 * outcome in the CommandResult as a reply, broadcasts and, where the lock state changes, a mount
 * or unmount of the volumes. They index their arguments without testing how many there are, so the
 * counts in the table at the end must be enforced before a handler runs.
 */
#include "SecurityCommands.h"

#include "ArgumentText.h"
#include "platform/StrictInteger.h"

#include <algorithm>

namespace service {

namespace {

// "1" is success here, the reverse of the RAID commands, where "0" is.
const std::vector<std::string> kDone = { "1" };
const std::vector<std::string> kRefused = { "0" };

// Who sends a user-management command.
struct Acting {
    // Stays false in an empty Acting, so returning {} means refusal.
    bool accepted = false;
    // Points into the drive's user list, so it must not be used after users are added or removed.
    const DriveUser* user = nullptr;  // null: the acting id "0" on a drive without users

    bool isAdministrator() const { return accepted && user && user->administrator; }
    bool is(const DriveUser& other) const { return accepted && user && user->id == other.id; }
};

// Checks the acting user's id and password.
Acting actingUser(const DriveRecord& drive, const std::string& idText, const std::string& password)
{
    const auto id = platform::parseStrictInteger<int>(idText);
    if (!id)
        return {};
    // The password is not looked at in this case. Id "0" counts only while there are no users,
    // which makes it possible to create the first one.
    if (*id == 0)
        return { drive.users.empty(), nullptr };
    const DriveUser* user = drive.findUser(*id);
    if (!user || user->password != password)
        return {};
    return { true, user };
}

// Null both for text that is not a number and for an id nobody has. The pointer is good until the
// user list changes size.
DriveUser* targetUser(DriveRecord& drive, const std::string& idText)
{
    const auto id = platform::parseStrictInteger<int>(idText);
    return id ? drive.findUser(*id) : nullptr;
}

// exceptId lets a user keep the present login when renamed. addUser passes 0, an id no user has,
// so that all users are compared.
bool loginIsFree(const DriveRecord& drive, const std::string& login, int exceptId)
{
    return std::none_of(drive.users.begin(), drive.users.end(),
        [&](const DriveUser& user) { return user.login == login && user.id != exceptId; });
}

// Assigns both lists instead of appending: this replaces the refusal set at the start of a
// handler, and further broadcasts must be added after this call.
void userChanged(CommandResult& result)
{
    result.reply = kDone;
    result.broadcasts = { Broadcast::UserListChanged };
}

void getUsers(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    for (const DriveUser& user : drive.users)
        result.reply.push_back(std::to_string(user.id));
}

// Answered by "GetUserInfo_Result" [id, administrator "1" or "0", login]; an unknown id is
// answered with the id alone.
void getUserInfo(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    const DriveUser* user = targetUser(drive, arguments[0]);
    if (!user) {
        result.reply = { arguments[0] };
        return;
    }
    result.reply = { std::to_string(user->id), user->administrator ? "1" : "0", user->login };
}

// "0" unlocked, "1" locked, "2" security off.
void getLockStatus(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    // Security is tested first, so a drive without it answers "2" whatever its locked flag holds.
    result.reply = { !drive.securityEnabled() ? "2" : drive.locked ? "1" : "0" };
}

// [user id, password]
void checkUserPassword(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    const DriveUser* user = targetUser(drive, arguments[0]);
    result.reply = user && user->password == arguments[1] ? kDone : kRefused;
}

// [login, password, administrator, acting id, acting password]
void addUser(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    // Set at the start so that any early return below answers "0"; userChanged replaces it on
    // success.
    result.reply = kRefused;
    bool administrator = false;
    if (!parseOneOrZero(arguments[2], administrator))
        return;
    const Acting acting = actingUser(drive, arguments[3], arguments[4]);
    const bool firstUser = drive.users.empty();
    // The first user must be made an administrator by the acting id "0"; otherwise the drive would
    // have users but nobody entitled to manage them. Later users need an administrator with the
    // right password.
    const bool allowed = firstUser ? acting.accepted && administrator : acting.isAdministrator();
    if (!allowed || drive.users.size() >= kMaximumUsers || !isValidShortText(arguments[0])
        || !isValidShortText(arguments[1]) || !loginIsFree(drive, arguments[0], 0))
        return;
    // Picks the smallest free id, so ids of removed users are used again: with users 1, 2 and 4
    // the new one gets 3.
    int id = 1;
    while (drive.findUser(id))
        ++id;
    drive.users.push_back({ id, arguments[0], arguments[1], administrator });
    userChanged(result);
}

// [user id, acting id, acting password]
void removeUser(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    result.reply = kRefused;
    const Acting acting = actingUser(drive, arguments[1], arguments[2]);
    const DriveUser* target = targetUser(drive, arguments[0]);
    // Administrators cannot remove themselves, so the acting one remains and the list never
    // becomes empty this way; disableEncryption is the command that empties it.
    if (!acting.isAdministrator() || !target || acting.is(*target)
        || (target->administrator && drive.countAdministrators() < 2))
        return;
    // Copied out because erase_if shifts later users forward while it runs, which could put
    // another user where target points.
    const int id = target->id;
    std::erase_if(drive.users, [&](const DriveUser& user) { return user.id == id; });
    userChanged(result);
}

// [user id, new login, acting id, acting password]
void changeUserName(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    result.reply = kRefused;
    const Acting acting = actingUser(drive, arguments[2], arguments[3]);
    DriveUser* target = targetUser(drive, arguments[0]);
    // Users may rename themselves, administrators anyone. Passing the target's own id makes a
    // rename to the same login succeed.
    if (!target || !(acting.isAdministrator() || acting.is(*target)) || !isValidShortText(arguments[1])
        || !loginIsFree(drive, arguments[1], target->id))
        return;
    target->login = arguments[1];
    userChanged(result);
}

// [user id, "1" or "0", acting id, acting password]
void changeUserIsAdmin(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    result.reply = kRefused;
    bool administrator = false;
    if (!parseOneOrZero(arguments[1], administrator))
        return;
    const Acting acting = actingUser(drive, arguments[2], arguments[3]);
    DriveUser* target = targetUser(drive, arguments[0]);
    // Unlike removal, this may be aimed at oneself, so the count matters: with two administrators
    // one can be demoted, with one the request is refused. Promotion needs no count.
    if (!acting.isAdministrator() || !target
        || (!administrator && target->administrator && drive.countAdministrators() < 2))
        return;
    target->administrator = administrator;
    userChanged(result);
}

// [user id, new password, acting id, acting password]
void changeUserPassword(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    result.reply = kRefused;
    const Acting acting = actingUser(drive, arguments[2], arguments[3]);
    DriveUser* target = targetUser(drive, arguments[0]);
    // The acting password is checked against the stored one, so users who change their own must
    // give the old password as the last argument.
    if (!target || !(acting.isAdministrator() || acting.is(*target)) || !isValidShortText(arguments[1]))
        return;
    target->password = arguments[1];
    userChanged(result);
}

void lock(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    if (!drive.securityEnabled()) {
        result.reply = kRefused;
        return;
    }
    result.reply = kDone;
    // Locking a locked drive succeeds but asks for no second unmount and sends no broadcast.
    if (drive.locked)
        return;
    drive.locked = true;
    result.volumes = VolumeChange::Unmount;
    result.broadcasts = { Broadcast::LockStatusChanged };
}

// [user id, password]
void unlock(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    const DriveUser* user = targetUser(drive, arguments[0]);
    // Comes before the test of the lock state, so a wrong password is refused even on a drive that
    // is already unlocked.
    if (!user || user->password != arguments[1]) {
        result.reply = kRefused;
        return;
    }
    result.reply = kDone;
    if (!drive.locked)
        return;
    drive.locked = false;
    result.volumes = VolumeChange::Mount;
    result.broadcasts = { Broadcast::LockStatusChanged };
}

// [administrator id, password]: removes every user, which turns the encryption off.
void disableEncryption(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    const DriveUser* user = targetUser(drive, arguments[0]);
    if (!user || !user->administrator || user->password != arguments[1]) {
        result.reply = kRefused;
        return;
    }
    // Leaves user dangling; nothing below may use it.
    drive.users.clear();
    userChanged(result);
    // With no users left nobody could unlock the drive, so the lock has to go as well. The
    // broadcast is appended after userChanged, which would otherwise overwrite it.
    if (drive.locked) {
        drive.locked = false;
        result.volumes = VolumeChange::Mount;
        result.broadcasts.push_back(Broadcast::LockStatusChanged);
    }
}

// Bit n marks argument n, counted from 0, as a password. For addUser, secret(1) | secret(4) is 2 +
// 16 = 18, covering the new and the acting password.
constexpr unsigned secret(unsigned index) { return 1u << index; }

}  // namespace

std::vector<DriveCommand> securityCommands()
{
    const FamilyMask encrypted = familyBit(DriveFamily::Encrypted);
    // Marks replies that are a success code. The queries use None because their replies are data:
    // a lock status of "0" means unlocked, not failed.
    const ResultSense code = ResultSense::NonzeroIsSuccess;
    // The count and the secret bits of a row follow the argument order its handler reads, so the
    // three must be changed together.
    return {
        { "Command_GetUsers", "Command_GetUsers_Result", encrypted, 0, 0, ResultSense::None, getUsers },
        { "GetUsersInfo", "GetUserInfo_Result", encrypted, 1, 0, ResultSense::None, getUserInfo },
        { "Command_GetLockStatus", "Command_GetLockStatus_Result", encrypted, 0, 0, ResultSense::None, getLockStatus },
        { "Command_CheckUserPassword", "Command_CheckUserPassword_Result", encrypted, 2, secret(1), code, checkUserPassword },
        { "Command_AddUser", "Command_AddUser_Result", encrypted, 5, secret(1) | secret(4), code, addUser },
        { "Command_RemoveUser", "Command_RemoveUser_Result", encrypted, 3, secret(2), code, removeUser },
        { "Command_ChangeUserName", "Command_ChangeUserName_Result", encrypted, 4, secret(3), code, changeUserName },
        { "Command_ChangeUserIsAdmin", "Command_ChangeUserIsAdmin_Result", encrypted, 4, secret(3), code, changeUserIsAdmin },
        { "Command_ChangeUserPassword", "Command_ChangeUserPassword_Result", encrypted, 4, secret(1) | secret(3), code, changeUserPassword },
        { "Command_Lock", "Command_Lock_Result", encrypted, 0, 0, code, lock },
        { "Command_Unlock", "Command_Unlock_Result", encrypted, 2, secret(1), code, unlock },
        { "Command_DisableEncryption", "Command_DisableEncryption_Result", encrypted, 2, secret(1), code, disableEncryption },
    };
}

}  // namespace service
