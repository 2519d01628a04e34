// The encryption family: its users, security flag and lock state, against a service played in
// this process.

#include "Controllers/DeviceController.h"
#include "FamilyTestSupport.h"
#include "Models/Kyroentreprise.h"
#include "Models/NumberFromLockedStatus.h"
#include "Models/ProductPictures.h"
#include "Models/TolvikFendra.h"
#include "Models/User.h"

#include <QPointer>
#include <QSequentialIterable>
#include <QSignalSpy>
#include <QTimer>

namespace {

const std::string kId = "crypt";

// A controller that records which security panel its drive asks for.
class PanelController : public DeviceController {
public:
    using DeviceController::DeviceController;
    // Appends instead of replacing, so a test sees the order of the requests and their repeats.
    void setSecurityPanelWithID(const QString& panelId) override { panels.append(panelId); }
    QStringList panels;
};

// Each test starts with the drive's first user-list request sent and unanswered. A test answers it
// through answerUsers(), or calls the drive's reply handlers directly to skip the service.
class EncryptedFamilyTest : public FamilyTest {
protected:
    void SetUp() override
    {
        controller = &startDrive(QStringLiteral("kyroEntreprise"), kId);
        drive = deviceOf<Kyroentreprise>(kId);
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use drive
        // without checking it again.
        ASSERT_NE(drive, nullptr);
        ASSERT_TRUE(waitForCommand(kId, "Command_GetUsers"));
    }

    // Answers the pending user-list request and waits until the drive has handled it.
    void answerUsers(const QStringList& ids)
    {
        // The spies and the count of lock requests are taken before the answer goes out. Otherwise
        // a signal or request left from an earlier list could pass for the reaction to this one.
        QSignalSpy listed(drive, &EncryptedDevice::mUsersChanged);
        QSignalSpy security(drive, &Device::securityIsEnabledChanged);
        const int asksBefore = asked(kId, "Command_GetLockStatus");
        const bool wasSecure = drive->securityIsEnabled();
        ASSERT_TRUE(answer(kId, "Command_GetUsers", ids, [&] {
            // The two kinds of list end differently. An empty one is handled once security is off
            // and the users count as available, and a drive that was secure must also have
            // announced the change. A list with users is handled once it is announced and a
            // further lock status has been requested.
            if (ids.isEmpty())
                return !drive->securityIsEnabled() && drive->isAvailableUsers() && (!wasSecure || security.count() > 0);
            return listed.count() > 0 && asked(kId, "Command_GetLockStatus") > asksBefore;
        }));
        // One more round trip lets commands sent late arrive, so that a test can compare the exact
        // command list right after this helper.
        EXPECT_TRUE(serviceRoundTrip());
    }

    std::vector<User*> users() const
    {
        const QList<User*> list = drive->mUsers();
        return { list.begin(), list.end() };
    }

    DeviceController* controller = nullptr;
    Kyroentreprise* drive = nullptr;
};

}  // namespace

TEST_F(EncryptedFamilyTest, AsksForItsUsersAfterTheDeviceQuestionsAndStartsDisabled)
{
    const std::vector<std::string> first = commands(kId);
    // Guards the begin() + 4 below. More than four commands may have come in by now, so just the
    // first four are compared.
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 4),
              (std::vector<std::string> { "Command_GetDeviceName", "Command_GetDeviceFeatures",
                                          "Command_GetDeviceButtonState", "Command_GetUsers" }));
    EXPECT_EQ(drive->lockState(), LockState::Disabled);
    EXPECT_EQ(drive->lockedState().toString(), QStringLiteral("Disabled"));
    EXPECT_EQ(drive->nextLockAction(), QStringLiteral("Lock device"));
    EXPECT_FALSE(drive->securityIsEnabled());
    EXPECT_EQ(drive->encryptionString().toString(), QStringLiteral("Capable but disabled"));
    EXPECT_NE(qobject_cast<EncryptionCapableDevice*>(drive), nullptr);

    // Every Device reply is in, but the user list is not: not available yet.
    ASSERT_TRUE(waitUntil([&] { return drive->isAvailableInfo() && drive->isAvailableDiskNumber(); }));
    // Gives a late reply the chance to arrive before the negative check. Without it the check
    // could pass merely because it ran too early.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_FALSE(controller->isAvailable());
}

TEST_F(EncryptedFamilyTest, AFirstListWithUsersMakesItAvailableStillDisabledThenTheLockStatusFollows)
{
    // With the other replies in, the user list is the last thing missing, so it must be the list
    // that makes the controller available.
    ASSERT_TRUE(waitUntil([&] { return drive->isAvailableInfo() && drive->isAvailableDiskNumber(); }));
    QSignalSpy encryption(drive, &Device::encryptionStringChanged);
    answerUsers({ "1", "2" });
    EXPECT_TRUE(controller->isAvailable());
    EXPECT_EQ(drive->lockState(), LockState::Disabled) << "the lock status has not been answered yet";
    EXPECT_TRUE(drive->securityIsEnabled());
    EXPECT_EQ(drive->encryptionString().toString(), QStringLiteral("Capable and enabled"));
    // The text goes from disabled to enabled once. Two users in the list do not make two
    // announcements.
    EXPECT_EQ(encryption.count(), 1);
    // One information request per user, in list order, each sent before the lock status.
    EXPECT_EQ(familyCommands(kId), (std::vector<std::string> { "Command_GetUsers", "GetUsersInfo", "GetUsersInfo",
                                                              "Command_GetLockStatus" }));
    EXPECT_EQ(argumentsOf(kId, "GetUsersInfo"), (std::vector<QStringList> { { "1" }, { "2" } }));
    // Stops the test before the indexes below are used, since getUserAtIndex() gives a null
    // pointer outside the list.
    ASSERT_EQ(drive->countUsers(), 2);
    EXPECT_EQ(drive->getUserAtIndex(0)->userId(), 1);
    EXPECT_TRUE(drive->getUserAtIndex(0)->mName().isNull());
    EXPECT_TRUE(drive->getUserAtIndex(0)->mIcon().isNull());

    QSignalSpy lock(drive, &Device::lockedStateChanged);
    // Code 1 means locked here because the list with users has already turned security on.
    ASSERT_TRUE(answer(kId, "Command_GetLockStatus", { "1" }, [&] { return lock.count() > 0; }));
    EXPECT_EQ(drive->lockedState().toString(), QStringLiteral("Locked"));
    EXPECT_EQ(drive->nextLockAction(), QStringLiteral("Unlock device..."));

    // The information request is answered under a name of its own.
    for (const QStringList& info : { QStringList { "1", "1", "alice" }, QStringList { "2", "0", "bob" } }) {
        InProcessService::Received* request = service.pending(kId, "GetUsersInfo");
        ASSERT_NE(request, nullptr);
        // The reply goes out by hand, since the request is GetUsersInfo but the answer is named
        // GetUserInfo_Result. Marking the request as answered lets the next turn of the loop find
        // the second user's request.
        request->answered = true;
        service.root().replyToMessage(*request->message, "GetUserInfo_Result",
                                      { info[0].toStdString(), info[1].toStdString(), info[2].toStdString() });
    }
    // Bob's reply is sent after alice's, so once his name is in, the checks on the first user can
    // follow without a wait of their own.
    ASSERT_TRUE(waitUntil([&] { return drive->getUserAtIndex(1)->mName() == QStringLiteral("bob"); }));
    EXPECT_EQ(drive->getUserAtIndex(0)->mName(), QStringLiteral("alice"));
    EXPECT_TRUE(drive->getUserAtIndex(0)->isAdmin());
    EXPECT_FALSE(drive->getUserAtIndex(1)->isAdmin());
    EXPECT_EQ(drive->getUserAtIndex(0)->mIcon().cacheKey(), ProductPictures::namedImage("user-admin").cacheKey());
    EXPECT_EQ(drive->getUserAtIndex(1)->mIcon().cacheKey(), ProductPictures::namedImage("user-readwrite").cacheKey());
    EXPECT_EQ(drive->countAdmins(), 1);
}

TEST_F(EncryptedFamilyTest, AnEmptyListTurnsSecurityOffAndKeepsTheListAndTheLockState)
{
    answerUsers({ "4" });
    // Calling the handler directly puts the drive in a state other than the starting one. Had it
    // stayed Disabled, the check below could not tell a kept lock state from a reset one.
    drive->Command_GetLockStatus_Result({ "0" });
    ASSERT_EQ(drive->lockState(), LockState::Unlocked);
    // A QPointer turns null when its object is deleted, so the comparison below shows that the
    // user still exists and not just that an old address is still in the list.
    QPointer<User> kept = drive->getUserAtIndex(0);
    const size_t before = familyCommands(kId).size();

    drive->updateUserList();
    answerUsers({});
    EXPECT_FALSE(drive->securityIsEnabled());
    EXPECT_EQ(drive->encryptionString().toString(), QStringLiteral("Capable but disabled"));
    EXPECT_EQ(drive->countUsers(), 1);
    EXPECT_EQ(drive->getUserAtIndex(0), kept.data());
    EXPECT_EQ(drive->lockState(), LockState::Unlocked);
    // Only the request itself: no information, no lock status.
    EXPECT_EQ(familyCommands(kId).size(), before + 1);
}

TEST_F(EncryptedFamilyTest, AnEmptyFirstListMakesItAvailableWithSecurityOff)
{
    answerUsers({});
    // No lock status is requested after an empty list, so availability here must not depend on a
    // lock reply.
    ASSERT_TRUE(waitUntil([&] { return controller->isAvailable(); }));
    EXPECT_FALSE(drive->securityIsEnabled());
    EXPECT_EQ(drive->lockState(), LockState::Disabled);
    EXPECT_EQ(asked(kId, "GetUsersInfo"), 0);
    EXPECT_EQ(asked(kId, "Command_GetLockStatus"), 0);
}

TEST_F(EncryptedFamilyTest, ARefreshKeepsTheUsersStillListedWithTheirPasswords)
{
    answerUsers({ "1", "2" });
    ASSERT_TRUE(waitUntil([&] { return controller->isAvailable(); }));
    // The user expected to survive is held by a plain pointer. The one expected to go is held by a
    // QPointer, which shows its deletion.
    User* one = drive->getUserAtIndex(0);
    QPointer<User> two = drive->getUserAtIndex(1);
    one->setMPassword(QStringLiteral("typed-at-login"));
    // The information requests stay unanswered in this test, so this name can only come from here
    // and must be carried over by the refresh.
    one->setMName(QStringLiteral("alice"));
    QSignalSpy availability(controller, &DeviceController::isAvailableChanged);

    drive->updateUserList();
    // Waits for the second request in total, the first being the one from SetUp().
    ASSERT_TRUE(waitForCommand(kId, "Command_GetUsers", 2));
    // Users are matched by id and not by position: id 1 moves from index 0 to index 1 as the same
    // object, id 2 is dropped, and id 3 is new with neither name nor icon. The order is that of
    // the new list.
    answerUsers({ "3", "1" });
    ASSERT_EQ(drive->countUsers(), 2);
    EXPECT_EQ(drive->getUserAtIndex(0)->userId(), 3);
    EXPECT_TRUE(drive->getUserAtIndex(0)->mName().isNull());
    EXPECT_TRUE(drive->getUserAtIndex(0)->mIcon().isNull());
    EXPECT_EQ(drive->getUserAtIndex(1), one);
    EXPECT_EQ(one->mPassword(), QStringLiteral("typed-at-login"));
    EXPECT_EQ(one->mName(), QStringLiteral("alice"));
    const std::vector<QStringList> infos = argumentsOf(kId, "GetUsersInfo");
    // The first two requests belong to the first list. The user that was kept is asked about
    // again, just like the new one.
    EXPECT_EQ(std::vector<QStringList>(infos.begin() + 2, infos.end()), (std::vector<QStringList> { { "3" }, { "1" } }));
    // The dropped user goes from the event loop; a later list does not touch availability.
    EXPECT_TRUE(waitUntil([&] { return two.isNull(); }));
    EXPECT_EQ(availability.count(), 0);
}

TEST_F(EncryptedFamilyTest, UserInformationForAnUnknownIdOrTooShortChangesNothing)
{
    answerUsers({ "1" });
    User* one = drive->getUserAtIndex(0);
    QSignalSpy self(one, &User::selfChanged);
    // A reply holds id, administrator flag and name. Id 9 is not in the list, and the next two
    // replies lack fields. Their id does match, so this also shows that a partial reply is not
    // applied in part.
    drive->GetUserInfo_Result({ "9", "1", "mallory" });
    drive->GetUserInfo_Result({ "1" });
    drive->GetUserInfo_Result({ "1", "1" });
    EXPECT_EQ(self.count(), 0);
    EXPECT_TRUE(one->mName().isNull());
    drive->GetUserInfo_Result({ "1", "7", "carol" });
    EXPECT_TRUE(one->isAdmin()) << "any nonzero flag is an administrator";
    EXPECT_EQ(one->mName(), QStringLiteral("carol"));
}

TEST_F(EncryptedFamilyTest, LockCodesAgainstTheSecurityFlag)
{
    struct Case {
        const char* code;
        bool security;
        LockState state;
        const char* text;
        const char* next;
    };
    // Code 0 is unlocked whatever the security flag says. Another number means locked while
    // security is on and disabled while it is off, so " -3" reads as a number and locks. Text that
    // is no number counts like 0, so "locked" gives Unlocked.
    const Case cases[] = {
        { "0", true, LockState::Unlocked, "Unlocked", "Lock device" },
        { "0", false, LockState::Unlocked, "Unlocked", "Lock device" },
        { "1", true, LockState::Locked, "Locked", "Unlock device..." },
        { "1", false, LockState::Disabled, "Disabled", "Lock device" },
        { "2", true, LockState::Locked, "Locked", "Unlock device..." },
        { "2", false, LockState::Disabled, "Disabled", "Lock device" },
        { " -3", true, LockState::Locked, "Locked", "Unlock device..." },
        { "locked", true, LockState::Unlocked, "Unlocked", "Lock device" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.security ? " secure" : " insecure"));
        // The flag has to be set before the code is handled, because the handler combines the two
        // when the reply comes in. The cases share one drive, so each starts from the state the
        // one before it left.
        drive->setSecurityIsEnabled(c.security);
        drive->Command_GetLockStatus_Result({ QString::fromUtf8(c.code) });
        EXPECT_EQ(drive->lockState(), c.state);
        EXPECT_EQ(drive->lockedState().toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(drive->nextLockAction(), QString::fromUtf8(c.next));
        EXPECT_TRUE(drive->isAvailableLockState());
    }
    QSignalSpy told(drive, &Device::lockedStateChanged);
    // A reply without a code is dropped and observers hear nothing.
    drive->Command_GetLockStatus_Result({});
    EXPECT_EQ(told.count(), 0);
}

TEST_F(EncryptedFamilyTest, LocalListEditsSendNothingAndAllButRemoveAllAnnounceTheList)
{
    answerUsers({ "1" });
    const size_t sent = commands(kId).size();
    QSignalSpy listed(drive, &EncryptedDevice::mUsersChanged);
    // This constructor takes no id, so userId() stays 0 until one is set. The drive becomes the
    // parent when the user is added.
    auto* added = new User(QStringLiteral("carol"), QStringLiteral("pw"), true);
    drive->addUser(added);
    // The list does not filter duplicates: one listed user and the same new one twice make three,
    // and the new administrator is counted twice.
    drive->addUser(added);
    EXPECT_EQ(added->parent(), drive);
    EXPECT_EQ(added->userId(), 0);
    EXPECT_EQ(added->mIcon().cacheKey(), ProductPictures::namedImage("user-admin").cacheKey());
    EXPECT_EQ(drive->countUsers(), 3);
    EXPECT_EQ(drive->countAdmins(), 2);
    drive->removeUser(added);
    EXPECT_EQ(drive->countUsers(), 1) << "every occurrence goes";
    // Indexes outside the list are ignored without a signal, and reading at such an index gives a
    // null pointer.
    drive->removeUserAtIndex(5);
    drive->removeUserAtIndex(-1);
    EXPECT_EQ(drive->countUsers(), 1);
    EXPECT_EQ(drive->getUserAtIndex(1), nullptr);
    EXPECT_EQ(drive->getUserAtIndex(-1), nullptr);
    drive->removeUserAtIndex(0);
    EXPECT_EQ(drive->countUsers(), 0);
    // Two calls of addUser(), one removeUser() and one removal at a valid index make four. The two
    // removals outside the range add nothing.
    EXPECT_EQ(listed.count(), 4);

    // The list is empty by now, so it needs an entry for removeAllUsers() to have something to
    // remove.
    drive->addUser(new User(8));
    listed.clear();
    drive->removeAllUsers();
    EXPECT_EQ(drive->countUsers(), 0);
    EXPECT_EQ(listed.count(), 0);
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(commands(kId).size(), sent);
}

TEST_F(EncryptedFamilyTest, AUserPutBackInTheListBeforeTheEventLoopRunsStaysAlive)
{
    answerUsers({ "1", "2" });
    QPointer<User> one = drive->getUserAtIndex(0);
    QPointer<User> two = drive->getUserAtIndex(1);
    one->setMPassword(QStringLiteral("typed-at-login"));

    // Taken out and put back within one event (as an interface's action does), each way back into
    // the list; the event loop runs afterwards.
    bool done = false;
    // Removed users are deleted from the event loop, so the whole exchange must finish inside this
    // one callback. If control went back to the loop halfway, the users could be gone before they
    // were put back.
    QTimer::singleShot(0, drive, [&] {
        drive->removeUser(one);
        // Adding appends, so the order changes from one, two to two, one.
        drive->addUser(one);
        // This copies the pointers, not the users. After removeAllUsers() the objects stay alive
        // just because the event loop has not run yet.
        const QList<User*> all = drive->mUsers();
        drive->removeAllUsers();
        drive->setMUsers(all);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Runs the event loop again, so that a deletion still waiting from the removal would take
    // place before the checks.
    EXPECT_TRUE(serviceRoundTrip());

    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    EXPECT_EQ(drive->mUsers(), (QList<User*> { two.data(), one.data() }));
    EXPECT_EQ(one->mPassword(), QStringLiteral("typed-at-login"));
    // The information requests were not answered, so neither user has been made an administrator.
    EXPECT_EQ(drive->countAdmins(), 0);

    // A user that stays out still goes.
    QTimer::singleShot(0, drive, [&] { drive->removeUser(two); });
    // The QPointer turns null once the event loop has deleted the user. Its removal from the list
    // alone would not do that.
    EXPECT_TRUE(waitUntil([&] { return two.isNull(); }));
    EXPECT_EQ(drive->countUsers(), 1);
}

TEST_F(EncryptedFamilyTest, TheUserListReadsAsAListOfObjectsWithNameAndId)
{
    answerUsers({ "5" });
    drive->GetUserInfo_Result({ "5", "0", "dave" });
    // Reads the list by property name, the way an interface does. That needs a list type which
    // QVariant can walk and elements that convert to QObject*.
    const QVariant users = drive->property("mUsers");
    ASSERT_TRUE(users.canConvert<QSequentialIterable>());
    int seen = 0;
    for (const QVariant& element : users.value<QSequentialIterable>()) {
        const QObject* user = element.value<QObject*>();
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->property("mName").toString(), QStringLiteral("dave"));
        EXPECT_EQ(user->property("userId").toInt(), 5);
        ++seen;
    }
    // Without this count the test would also pass on an empty list, since the loop body would not
    // run.
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(drive->property("nextLockAction").toString(), QStringLiteral("Lock device"));
    EXPECT_EQ(drive->property("lockedState").toString(), QStringLiteral("Disabled"));
}

TEST_F(FamilyTest, SecurityPanelFollowsEveryUserListUnlessAReformatRuns)
{
    service.listen("panel");
    // The controller is not started here. The lists are passed straight to the handler, so the
    // order of panels depends on these calls alone.
    PanelController controller(QStringLiteral("kyroEntreprise"), QStringLiteral("panel"));
    auto* drive = qobject_cast<Kyroentreprise*>(controller.mDevice());
    ASSERT_NE(drive, nullptr);
    QSignalSpy encryption(drive, &Device::encryptionStringChanged);
    drive->Command_GetUsers_Result({});
    drive->Command_GetUsers_Result({});
    drive->Command_GetUsers_Result({ "1" });
    // The panel is asked for on each list, changed or not. The encryption text is announced on a
    // change only, so two empty lists and one with a user give three panels and one signal.
    EXPECT_EQ(controller.panels, (QStringList { "SecurityDisabledPanel", "SecurityDisabledPanel", "SecurityEnabledPanel" }));
    EXPECT_EQ(encryption.count(), 1);

    // During a reformat an empty list still turns security off and announces the new text, which
    // makes the second signal, but no panel is asked for.
    drive->setIsFormating(true);
    drive->Command_GetUsers_Result({});
    EXPECT_EQ(controller.panels.size(), 3);
    EXPECT_FALSE(drive->securityIsEnabled());
    EXPECT_EQ(encryption.count(), 2);
}

TEST_F(FamilyTest, WithoutAStartingStateTheDriveWaitsForItsLockStateAndHasNoTextWhileDisabled)
{
    service.listen("tolvik", FakeDrive().responder());
    DeviceController controller(QStringLiteral("kyroStandard"), QStringLiteral("tolvik"));
    // The drive must be exchanged before start(), so that the start runs on the new drive and not
    // on the one the controller built from its model name.
    controller.setMDevice(std::make_unique<TolvikFendra>(QStringLiteral("tolvik"), &controller));
    auto* drive = qobject_cast<TolvikFendra*>(controller.mDevice());
    EXPECT_NE(qobject_cast<EncryptionCapableDevice*>(drive), nullptr);
    // With no lock state the text is an invalid QVariant and the action is empty, unlike
    // Kyroentreprise, which starts as Disabled and offers "Lock device".
    EXPECT_FALSE(drive->lockedState().isValid());
    EXPECT_EQ(drive->nextLockAction(), QStringLiteral(""));
    controller.start();
    ASSERT_TRUE(waitUntil([&] { return drive->isAvailableInfo() && drive->isAvailableDiskNumber(); }));
    // The user list alone is not enough for this drive. Availability arrives with the first lock
    // reply.
    drive->Command_GetUsers_Result({ "1" });
    EXPECT_FALSE(controller.isAvailable()) << "the lock state is not known yet";
    drive->Command_GetLockStatus_Result({ "1" });
    EXPECT_TRUE(controller.isAvailable());
    EXPECT_EQ(drive->lockedState().toString(), QStringLiteral("Locked"));

    // With security off, code 1 gives None here where Kyroentreprise gives Disabled. The text is
    // invalid again, but the action now reads "Lock device" and not the empty text from before the
    // first reply.
    drive->setSecurityIsEnabled(false);
    drive->Command_GetLockStatus_Result({ "1" });
    EXPECT_EQ(drive->lockState(), LockState::None);
    EXPECT_FALSE(drive->lockedState().isValid());
    EXPECT_EQ(drive->nextLockAction(), QStringLiteral("Lock device"));
}

TEST(NumberFromLockedStatusTest, OnlyUnlockedGivesOne)
{
    EXPECT_EQ(NumberFromLockedStatus::transformedValue(QStringLiteral("Unlocked")), QVariant(1));
    // The match is exact, so "unlocked" in lower case gives 0, as do null values and a number.
    for (const QVariant& value : { QVariant(QStringLiteral("Locked")), QVariant(QStringLiteral("Disabled")), QVariant(),
                                   QVariant(QString()), QVariant(QStringLiteral("unlocked")), QVariant(3) }) {
        SCOPED_TRACE(value.toString().toStdString());
        const QVariant number = NumberFromLockedStatus::transformedValue(value);
        // The type is checked apart from the value, since toInt() on an invalid QVariant gives 0
        // too.
        EXPECT_EQ(number.typeId(), QMetaType::Int);
        EXPECT_EQ(number.toInt(), 0);
    }
    EXPECT_FALSE(NumberFromLockedStatus::allowsReverseTransformation());
}

TEST(UserTest, RightIconsAndTheObservableUser)
{
    User user(4);
    EXPECT_TRUE(user.mIcon().isNull());
    EXPECT_FALSE(user.isAdmin());
    QSignalSpy self(&user, &User::selfChanged);
    QSignalSpy id(&user, &User::userIdChanged);
    // The flag is false already, yet setting it gives the user its first icon. A null icon
    // therefore marks a user whose rights have not been set.
    user.setIsAdmin(false);
    EXPECT_EQ(user.mIcon().cacheKey(), ProductPictures::namedImage("user-readwrite").cacheKey());
    EXPECT_FALSE(user.mIcon().isNull());
    user.setIsAdmin(true);
    EXPECT_EQ(user.mIcon().cacheKey(), ProductPictures::namedImage("user-admin").cacheKey());
    user.setMName(QStringLiteral("erin"));
    // The three setter calls since the spy was made announce the user twice, not three times.
    EXPECT_EQ(self.count(), 2);
    user.setUserId(4);
    EXPECT_EQ(id.count(), 0);
    user.setUserId(6);
    EXPECT_EQ(id.count(), 1);
}

TEST(UserTest, ThePasswordIsNoPropertyAndCopiesHandedOutSurviveItsWipe)
{
    // An index of -1 means the meta-object knows no such property, so an interface cannot read the
    // password by name.
    EXPECT_EQ(User::staticMetaObject.indexOfProperty("mPassword"), -1);
    QString typed = QStringLiteral("first secret");
    auto user = std::make_unique<User>(QStringLiteral("frank"), typed, false);
    EXPECT_TRUE(user->hasPassword());
    // QString copies share one buffer until one of them is changed. A wipe that wrote into a
    // shared buffer would also reach typed and handedOut, so the user must wipe only what belongs
    // to it alone.
    const QString handedOut = user->mPassword();
    EXPECT_EQ(handedOut, typed);

    // Replacing and destroying wipe the user's own copy only.
    user->setMPassword(QStringLiteral("second secret"));
    EXPECT_EQ(typed, QStringLiteral("first secret"));
    EXPECT_EQ(handedOut, QStringLiteral("first secret"));
    EXPECT_EQ(user->mPassword(), QStringLiteral("second secret"));
    // Taken before the user is destroyed, to show that the wipe on destruction leaves this copy
    // whole as well.
    const QString second = user->mPassword();
    user.reset();
    EXPECT_EQ(second, QStringLiteral("second secret"));

    User none(1);
    EXPECT_FALSE(none.hasPassword());
    EXPECT_TRUE(none.mPassword().isNull());
    // Whether a password is set depends on null against empty: a user made from an id alone has
    // none, while an empty password counts as one.
    none.setMPassword(QStringLiteral(""));
    EXPECT_TRUE(none.hasPassword());
    EXPECT_TRUE(none.mPassword().isEmpty());
}
