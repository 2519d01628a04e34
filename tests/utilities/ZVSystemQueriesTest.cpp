/*
 * Tests queries about the system: its version and how versions compare, the firewall settings, the
 * network interfaces and the computer name. The version and firewall tests write property lists
 * under the private system root and ask again after each change, so the answers must follow the
 * files. The version decides which settings count: the cases at 10.6.8 use the application list,
 * those at 10.4.11 the port lists. The last two tests ask the machine itself and therefore check
 * little detail.
 */
#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "platform/PlistPtr.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testing_support::writeFile;

namespace {

using platform::PlistPtr;
using platform::plistDictSet;
using platform::plistNewBool;
using platform::plistNewInteger;
using platform::plistNewString;

// Takes the path as it is on a real system; systemPath places it under the private root, so that
// the machine's own settings are left alone.
void writePropertyList(const std::string& absolutePath, const PlistPtr& content)
{
    writeFile(platform::systemPath(absolutePath), platform::plistXml(content.get()));
}

void setSystemVersion(const std::string& version)
{
    const PlistPtr content = platform::plistNewDictionary();
    plistDictSet(content.get(), "ProductVersion", plistNewString(version));
    writePropertyList("/System/Library/CoreServices/SystemVersion.plist", content);
}

// Port lists may mix texts, each a single port or a range, with plain integers; the texts come
// first in the result.
PlistPtr portList(std::initializer_list<std::string> texts, std::initializer_list<long long> numbers = {})
{
    PlistPtr list = platform::plistNewArray();
    for (const auto& text : texts)
        platform::plistArrayAppend(list.get(), plistNewString(text));
    for (const auto number : numbers)
        platform::plistArrayAppend(list.get(), plistNewInteger(number));
    return list;
}

}  // namespace

struct VersionCase {
    const char* a;
    const char* b;
    // The sign of the comparison: -1 when a is older, 0 when equal, 1 when a is newer.
    int expected;
};

void PrintTo(const VersionCase& value, std::ostream* out)
{
    *out << value.a << " vs " << value.b;
}

class CompareSystemVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(CompareSystemVersion, ComparesAtMostThreeNumericComponents)
{
    EXPECT_EQ(ZVCompareSystemVersion(GetParam().a, GetParam().b), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareSystemVersion,
    testing::Values(VersionCase { "10.6.8", "10.6", 0 }, VersionCase { "10.6", "10.6.8", 0 },
        VersionCase { "10.10", "10.9", 1 }, VersionCase { "10.9", "10.10", -1 }, VersionCase { "10.5", "10.5.8", 0 },
        VersionCase { "10.4.11", "10.4.9", 1 }, VersionCase { "10.4.1.9", "10.4.1.2", 0 },
        VersionCase { "11", "10.9", 1 }, VersionCase { "", "10.2", -1 }, VersionCase { "10.2", "10.2", 0 }),
    [](const testing::TestParamInfo<VersionCase>& info) {
        return testing_support::caseName(info.index, std::string(info.param.a) + " vs " + info.param.b);
    });

TEST(SystemVersion, ReadUnderTheSystemRoot)
{
    // Needs a root that has no version file yet; a missing file and, below, an unparsable one both
    // give an empty optional.
    EXPECT_FALSE(ZVGetSystemVersion().has_value());
    setSystemVersion("10.6.8");
    EXPECT_EQ(ZVGetSystemVersion(), "10.6.8");
    writeFile(platform::systemPath("/System/Library/CoreServices/SystemVersion.plist"), "not a property list");
    EXPECT_FALSE(ZVGetSystemVersion().has_value());
    // A system file that cannot be parsed is left where it is.
    EXPECT_EQ(testing_support::readFile(platform::systemPath("/System/Library/CoreServices/SystemVersion.plist")),
        "not a property list");
}

TEST(Firewall, WithoutSystemVersionEverythingIsOpen)
{
    const PlistPtr alf = platform::plistNewDictionary();
    // With this state unknown applications are blocked at 10.6.8, as the next test shows. Here no
    // version is known, and that alone must make each answer "open".
    plistDictSet(alf.get(), "globalstate", plistNewInteger(2));
    writePropertyList("/Library/Preferences/com.apple.alf.plist", alf);
    EXPECT_FALSE(ZVLocalFirewallIsActive());
    EXPECT_FALSE(ZVLocalFirewallBlocksApplication("com.zerva.drivestead"));
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(22, "tcp"));
}

TEST(Firewall, ApplicationFirewallFromAlf)
{
    // Clears settings another test may have left, because the first two checks ask what happens
    // without the file.
    std::filesystem::remove(platform::systemPath("/Library/Preferences/com.apple.alf.plist"));
    setSystemVersion("10.6.8");
    EXPECT_FALSE(ZVLocalFirewallIsActive());
    EXPECT_FALSE(ZVLocalFirewallBlocksApplication("com.zerva.drivestead"));

    const PlistPtr alf = platform::plistNewDictionary();
    plistDictSet(alf.get(), "globalstate", plistNewInteger(1));
    PlistPtr applications = platform::plistNewArray();
    // The first identifier appears twice, with state 2 and then 0. It is expected to be blocked,
    // so the later 0 does not lift the earlier 2.
    for (const auto& [identifier, state] : { std::pair { "com.zerva.drivestead", 2 }, std::pair { "com.zerva.drivestead", 0 },
             std::pair { "com.other", 0 } }) {
        PlistPtr record = platform::plistNewDictionary();
        plistDictSet(record.get(), "bundleid", plistNewString(identifier));
        plistDictSet(record.get(), "state", plistNewInteger(state));
        platform::plistArrayAppend(applications.get(), std::move(record));
    }
    // The array is handed over here, so the records have to be appended before this point.
    plistDictSet(alf.get(), "applications", std::move(applications));
    writePropertyList("/Library/Preferences/com.apple.alf.plist", alf);
    EXPECT_TRUE(ZVLocalFirewallIsActive());
    EXPECT_TRUE(ZVLocalFirewallBlocksApplication("com.zerva.drivestead"));
    EXPECT_FALSE(ZVLocalFirewallBlocksApplication("com.other"));
    // With global state 1, an application that has no record is let through.
    EXPECT_FALSE(ZVLocalFirewallBlocksApplication("com.unknown"));

    // Changing the dictionary in memory has no effect until it is written again. State 2 blocks
    // even an application without a record; state 0 below switches everything off although the
    // record with state 2 is still in the file.
    plistDictSet(alf.get(), "globalstate", plistNewInteger(2));
    writePropertyList("/Library/Preferences/com.apple.alf.plist", alf);
    EXPECT_TRUE(ZVLocalFirewallBlocksApplication("com.unknown"));
    plistDictSet(alf.get(), "globalstate", plistNewInteger(0));
    writePropertyList("/Library/Preferences/com.apple.alf.plist", alf);
    EXPECT_FALSE(ZVLocalFirewallIsActive());
    EXPECT_FALSE(ZVLocalFirewallBlocksApplication("com.zerva.drivestead"));
}

TEST(Firewall, PortsOnOlderSystems)
{
    setSystemVersion("10.4.11");
    const PlistPtr sharing = platform::plistNewDictionary();
    plistDictSet(sharing.get(), "state", plistNewBool(true));
    // One range written from high to low, one port as text and one as an integer, so that the
    // checks below cover each form.
    plistDictSet(sharing.get(), "allports", portList({ "600-500", "8080" }, { 22 }));
    plistDictSet(sharing.get(), "alludpports", portList({ "53" }));
    plistDictSet(sharing.get(), "udpenabled", plistNewBool(false));
    writePropertyList("/Library/Preferences/com.apple.sharing.firewall.plist", sharing);

    EXPECT_TRUE(ZVLocalFirewallIsActive());
    // The range is accepted in either order and includes its ends: 500, 550 and 600 are open,
    // while 601, just outside, is blocked.
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(550, "tcp"));
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(500, "tcp"));
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(600, "tcp"));
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(22, "tcp"));
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(8080, "tcp"));
    EXPECT_TRUE(ZVLocalFirewallBlocksPort(601, "tcp"));
    // Port 54 is not in the UDP list, yet it is open as long as "udpenabled" is false. Once that
    // is true, 54 is blocked and the listed 53 stays open.
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(54, "udp"));
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(22, "sctp"));
    EXPECT_FALSE(ZVLocalFirewallBlocksApplication("com.zerva.drivestead"));

    plistDictSet(sharing.get(), "udpenabled", plistNewBool(true));
    writePropertyList("/Library/Preferences/com.apple.sharing.firewall.plist", sharing);
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(53, "udp"));
    EXPECT_TRUE(ZVLocalFirewallBlocksPort(54, "udp"));

    // The port file stays as it is and just the version changes. Port 601, blocked at 10.4.11, is
    // open at both 10.5 and 10.1, so these port lists count neither for the newer nor for the
    // older system.
    setSystemVersion("10.5");
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(601, "tcp"));
    setSystemVersion("10.1");
    EXPECT_FALSE(ZVLocalFirewallBlocksPort(601, "tcp"));
    EXPECT_FALSE(ZVLocalFirewallIsActive());
}

TEST(NetworkInterfaces, LoopbackIsListedNumerically)
{
    const auto interfaces = ZVGetNetworkInterfaces();
    ASSERT_TRUE(interfaces.has_value());
    bool loopback = false;
    for (const auto& item : *interfaces) {
        EXPECT_FALSE(item.name.empty());
        EXPECT_FALSE(item.netmask.empty());
        // Address and mask must belong to the same entry; the flag keeps a match from an earlier
        // turn of the loop. The test needs a machine whose loopback interface is up.
        loopback = loopback || (item.address == "127.0.0.1" && item.netmask == "255.0.0.0");
    }
    EXPECT_TRUE(loopback);
}

TEST(ComputerName, IsTheHostName)
{
    // The name depends on the machine, so the check is just that there is one.
    EXPECT_FALSE(ZVGetComputerName().empty());
}
