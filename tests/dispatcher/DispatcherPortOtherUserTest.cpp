// Namespace folders that another local user made first: the service takes its folder back, a
// client is refused with the reason, and no Apple event goes into such a folder.
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/AppleEvents.h"
#include "platform/PortNamespaces.h"
#include "platform/SystemRoot.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TraceLog.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace {

using testing_support::kNobody;
const std::string kService = DispatcherRoot::kServiceRootName;

// A system root of its own whose ports folder (01777) another user can reach; ZERVA_ROOT names it
// while the object lives.
class OwnSystemRoot {
public:
    explicit OwnSystemRoot(const std::string& name)
        : mPath(Sandbox::current().folder() + "/" + name)
        , mEnvironment({ { "ZERVA_ROOT", mPath } })
    {
        std::filesystem::create_directories(ports());
        chmod(ports().c_str(), 01777);
    }
    std::string ports() const { return mPath + "/var/run/zerva"; }

private:
    std::string mPath;
    ScopedEnvironment mEnvironment;
};

uid_t ownerOf(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

// Makes folder as nobody, open to everyone; false when nobody cannot.
bool plantedByNobody(const std::string& folder)
{
    const int result = testing_support::runAsNobody([&] {
        umask(0);
        return mkdir(folder.c_str(), 0777) == 0 ? 0 : testing_support::kNobodyUnavailable;
    });
    return result == 0 && ownerOf(folder) == kNobody;
}

}  // namespace

TEST(DispatcherPortOtherUser, TheRootServiceTakesBackASystemFolderAnotherUserMade)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("planted-system");
    const std::string system = root.ports() + "/system";
    if (!plantedByNobody(system))
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    TraceLog log;

    DispatcherPort service(kService);
    ASSERT_TRUE(service.isRegistered()) << log.text();
    EXPECT_EQ(ownerOf(system), 0u);
    struct stat status {};
    ASSERT_EQ(lstat(system.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(DispatcherPort::lookup(kService), service.path());
    // The other user's folder is left to them, beside it.
    int asideOfNobody = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.ports()))
        asideOfNobody += entry.path().filename().string().rfind("system.of-user-65534-", 0) == 0 && ownerOf(entry.path()) == kNobody;
    EXPECT_EQ(asideOfNobody, 1);
    EXPECT_TRUE(log.contains("of user 65534 aside")) << log.text();
}

TEST(DispatcherPortOtherUser, AClientWhoseNamespaceAnotherUserMadeIsRefusedWithTheReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("planted-user");
    const std::string mine = root.ports() + "/user-0";
    if (!plantedByNobody(mine))
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    TraceLog log;

    DispatcherPort client("/bin/planted-client");
    EXPECT_FALSE(client.isRegistered());
    EXPECT_TRUE(log.contains("Can't register port /bin/planted-client (" + mine + " belongs to user 65534, not to user 0)"))
        << log.text();
    EXPECT_EQ(DispatcherPort::lookup("/bin/planted-client"), "");
    EXPECT_EQ(ownerOf(mine), kNobody);
}

TEST(DispatcherPortOtherUser, NoAppleEventGoesIntoANamespaceFolderAnotherUserMade)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("planted-events");
    const std::string mine = root.ports() + "/user-0";
    if (!plantedByNobody(mine))
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    // A live socket waits there under the receiving application's name.
    const platform::UniqueFd trap = testing_support::bindDatagramSocket(mine + "/ae.com.example.planted");
    ASSERT_TRUE(trap.valid());

    EXPECT_FALSE(platform::sendAppleEvent("com.example.planted", { "XRsi", "XRlk", { { "XRsn", "D" } } }));
    char byte;
    EXPECT_LT(recv(trap.get(), &byte, 1, MSG_DONTWAIT), 0);
}

namespace {

// A socket of user in that user's namespace folder, as the user's own program would have bound it.
platform::UniqueFd socketOfUser(uid_t user, const std::string& rootName)
{
    const std::string path = DispatcherPort::socketPath(rootName, user);
    const std::string folder = std::filesystem::path(path).parent_path();
    if (!platform::makeFolders(folder, 0700) || chown(folder.c_str(), user, user) != 0)
        return {};
    platform::UniqueFd bound = testing_support::bindDatagramSocket(path);
    if (bound.valid() && chown(path.c_str(), user, user) != 0)
        return {};
    return bound;
}

}  // namespace

// Another user's sockets that never read fill only the buffer of the socket that answers that
// user; the service's own user is still answered, and the other user's answers still come from
// the service's folder.
TEST(DispatcherPortOtherUser, AUserWhoNeverReadsHoldsUpOnlyTheirOwnAnswers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a socket to another user";
    DispatcherPort service(kService, std::chrono::milliseconds(0));
    ASSERT_TRUE(service.isRegistered());
    const std::string large(200 * 1024, 'a');

    std::vector<platform::UniqueFd> unread;
    for (int index = 0; index < 16; ++index) {
        const std::string name = "/bin/unread-" + std::to_string(index);
        unread.push_back(socketOfUser(kNobody, name));
        ASSERT_TRUE(unread.back().valid()) << name;
        const std::string replyPort = DispatcherPort::socketPath(name, kNobody);
        while (service.send(name, large, replyPort).result == DispatcherSendResult::Sent) {
        }
    }

    const platform::UniqueFd mine = socketOfUser(geteuid(), "/bin/reader");
    ASSERT_TRUE(mine.valid());
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(service.send("/bin/reader", large, DispatcherPort::socketPath("/bin/reader")).result,
                  DispatcherSendResult::Sent)
            << index;
    }

    sockaddr_un from {};
    socklen_t fromLength = sizeof from;
    char byte = 0;
    ASSERT_GT(recvfrom(unread.front().get(), &byte, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength), 0);
    const std::string sender = platform::UnixSocketAddress::peerPath(from, fromLength);
    EXPECT_EQ(std::filesystem::path(sender).parent_path(), std::filesystem::path(service.path()).parent_path()) << sender;
    EXPECT_EQ(platform::namespaceOwnerOfSocket(sender), std::optional<uid_t>(0)) << sender;
}
