/*
 * Tests socket addresses for paths of up to 4095 bytes, although sun_path in a sockaddr_un has
 * room for only 108 on Linux. Datagrams sent between bound sockets show that long paths work and
 * that peerPath finds the sender's real path. An address for a long path keeps a descriptor open
 * while it lives, and counting this process's descriptors shows that it is moved and closed with
 * its owner. Other cases cover error texts, abstract and unnamed addresses and the sandbox's own
 * short path.
 */
#include "platform/UnixSocketAddress.h"
#include "tests/support/Sandbox.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

using platform::UnixSocketAddress;

namespace {

// A bound datagram socket, closed at the end of the test.
class BoundSocket {
public:
    // Members are initialised in the order of their declaration, so address and fd are both ready
    // when the body calls bind. A refused address or a failed socket leaves bound false, which the
    // tests assert on.
    explicit BoundSocket(const std::string& path)
        : address(path)
    {
        if (address.isValid() && fd >= 0)
            bound = bind(fd, address.get(), address.length()) == 0;
    }
    ~BoundSocket() { close(fd); }

    UnixSocketAddress address;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool bound = false;
};

// How many descriptors this process has open now.
std::ptrdiff_t openDescriptors()
{
    // The iterator's own open folder is counted too, in each call alike, so only the difference
    // between two counts means anything.
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

bool isSocket(const std::string& path)
{
    struct stat status {};
    // lstat does not follow links, so a symbolic link at the path does not pass for the socket.
    return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

// The folder's path length, from one that fits into a socket address as it stands to ones far
// beyond it.
class UnixSocketAddressReach : public testing::TestWithParam<std::size_t> {};

TEST_P(UnixSocketAddressReach, BindsSendsAndNamesTheSenderByItsRealPath)
{
    // The slash and the receiver's name add 41 bytes. Folders of 50, 120, 400 and 3900 bytes thus
    // give paths of 91, 161, 441 and 3941: the first fits into sun_path, the others do not, and
    // the last is still below 4095.
    const std::string folder = testing_support::makeFolderOfLength(
        Sandbox::current().folder() + "/reach-" + std::to_string(GetParam()) + "-", GetParam());
    const std::string receiverPath = folder + "/da39a3ee5e6b4b0d3255bfef95601890afd80709";
    const std::string senderPath = folder + "/sender";
    BoundSocket receiver(receiverPath);
    BoundSocket sender(senderPath);
    ASSERT_TRUE(receiver.bound) << receiver.address.error();
    ASSERT_TRUE(sender.bound) << sender.address.error();
    EXPECT_TRUE(isSocket(receiverPath)) << "bound somewhere else than at its path";

    const UnixSocketAddress target(receiverPath);
    ASSERT_TRUE(target.isValid()) << target.error();
    ASSERT_EQ(sendto(sender.fd, "ping", 4, 0, target.get(), target.length()), 4);
    char buffer[8] = {};
    sockaddr_un from {};
    socklen_t fromLength = sizeof from;
    ASSERT_EQ(recvfrom(receiver.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    // For a long path the sender is bound through a descriptor, so the address received is not the
    // path itself; peerPath has to lead it back.
    EXPECT_EQ(UnixSocketAddress::peerPath(from, fromLength), senderPath);
}

INSTANTIATE_TEST_SUITE_P(FolderLengths, UnixSocketAddressReach, testing::Values(std::size_t(50), std::size_t(120), std::size_t(400), std::size_t(3900)),
    [](const testing::TestParamInfo<std::size_t>& info) { return testing_support::caseName(info.index, std::to_string(info.param) + " bytes"); });

TEST(UnixSocketAddressTest, SaysWhyAPathCannotBeReached)
{
    const std::string sandbox = Sandbox::current().folder();
    const std::string longName(120, 'n');
    // A descriptor replaces the folder's part of a path but not the file name, so 120 characters
    // fail even in a folder that exists. The last row has 4096 bytes with its slash, one more than
    // allowed.
    const struct {
        std::string path;
        std::string errorNames;
        const char* reason;
    } cases[] = {
        { "", "no socket path", "nothing to reach" },
        { sandbox + "/missing/" + longName + "/port", "cannot open the socket's folder", "a long path needs its folder" },
        { sandbox + "/" + longName, "is too long", "a file name that fits no address, even behind a descriptor" },
        { "/" + std::string(4095, 'x'), "at most 4095 bytes", "longer than any folder can be opened" },
    };
    for (const auto& row : cases) {
        const UnixSocketAddress address(row.path);
        EXPECT_FALSE(address.isValid()) << row.reason;
        EXPECT_NE(address.error().find(row.errorNames), std::string::npos) << row.reason << ": " << address.error();
    }
}

TEST(UnixSocketAddressTest, TakesShortAndAbstractAddressesAsTheyStand)
{
    // The leading NUL marks an abstract address. The count of 15 is needed because the string
    // would otherwise end at that NUL and be empty.
    const std::string abstract("\0zerva-abstract", 15);
    for (const std::string& path : { std::string("/tmp/x"), abstract }) {
        const UnixSocketAddress address(path);
        ASSERT_TRUE(address.isValid());
        const auto* raw = reinterpret_cast<const sockaddr_un*>(address.get());
        // The length has to go along, since an abstract name is ended by the length of the address
        // and not by a NUL.
        EXPECT_EQ(UnixSocketAddress::peerPath(*raw, address.length()), path);
    }
    sockaddr_un unnamed {};
    unnamed.sun_family = AF_UNIX;
    // The address of an unbound socket ends after its family, so there is no part of sun_path to
    // read.
    EXPECT_EQ(UnixSocketAddress::peerPath(unnamed, sizeof(sa_family_t)), "");
}

TEST(UnixSocketAddressTest, ADescriptorAddressWithoutASocketBehindItNamesNoPeer)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/" + std::to_string(getpid()) + "/fd/0/nosuch";
    // copy adds no terminator; the zeroed structure supplies it.
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(UnixSocketAddress::peerPath(address, sizeof address), "");
}

TEST(UnixSocketAddressTest, HoldsTheDescriptorOfALongPathWhileItLivesAndHandsItOnWhenMoved)
{
    // At 200 bytes the folder alone is longer than sun_path, so each valid address in it needs a
    // descriptor.
    const std::string folder = testing_support::makeFolderOfLength(Sandbox::current().folder() + "/held-", 200);
    const std::ptrdiff_t before = openDescriptors();
    {
        UnixSocketAddress first(folder + "/first");
        ASSERT_TRUE(first.isValid()) << first.error();
        EXPECT_EQ(openDescriptors(), before + 1);
        // The move hands the descriptor on and opens none, so the count stays at one more than
        // before. The new address put into first makes it two, and moving that into moved closes
        // the older one, which leaves one again.
        UnixSocketAddress moved(std::move(first));
        EXPECT_FALSE(first.isValid());
        EXPECT_TRUE(moved.isValid());
        EXPECT_EQ(openDescriptors(), before + 1);
        first = UnixSocketAddress(folder + "/second");
        EXPECT_EQ(openDescriptors(), before + 2);
        moved = std::move(first);
        EXPECT_EQ(openDescriptors(), before + 1) << "the replaced address kept its descriptor";
        const UnixSocketAddress tooLong(folder + "/" + std::string(120, 'n'));
        EXPECT_FALSE(tooLong.isValid());
        EXPECT_EQ(openDescriptors(), before + 1) << "a refused address kept its folder open";
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(UnixSocketAddressTest, NamesTheLimitForPathsTooLong)
{
    // The limit itself is allowed: 4095 bytes give an empty text, and 4096 give one that names
    // both the length and the limit.
    EXPECT_EQ(platform::socketPathLengthProblem(std::string(4095, 'x')), "");
    const std::string problem = platform::socketPathLengthProblem("/" + std::string(4095, 'x'));
    EXPECT_NE(problem.find("4096 bytes long"), std::string::npos) << problem;
    EXPECT_NE(problem.find("at most 4095 bytes"), std::string::npos) << problem;
}

TEST(SandboxTest, StaysShortWhateverTheTemporaryFolder)
{
    // A short folder is kept without its trailing slash; an empty one, or one as long as the 49
    // bytes below, gives way to /tmp.
    EXPECT_EQ(testing_support::sandboxParent("/tmp"), "/tmp");
    EXPECT_EQ(testing_support::sandboxParent("/var/tmp/"), "/var/tmp");
    EXPECT_EQ(testing_support::sandboxParent(""), "/tmp");
    EXPECT_EQ(testing_support::sandboxParent("/home/someone/projects/zerva-drivestead/build/tmp"), "/tmp");
    EXPECT_LT(Sandbox::current().root().size(), 48u);
}
