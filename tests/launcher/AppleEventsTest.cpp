/*
 * Covers the event messages in two layers. The first tests encode events as property lists and
 * decode them again, including input that has to be refused. The later ones send those datagrams
 * through Unix sockets whose paths are built from the system root, the user's number and the
 * receiver's identifier. Listeners are bound inside the sandbox, and a receiver counts as present
 * only while its socket is bound.
 */
#include "platform/AppleEvents.h"

#include "LauncherWorld.h"
#include "platform/SystemRoot.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

using platform::AppleEvent;
using platform::decodeAppleEvent;
using platform::encodeAppleEvent;

TEST(AppleEvents, RoundTripKeepsClassIdAndParameters)
{
    // The parameters cover what could be damaged on the way: quotes, markup characters and
    // non-ASCII text, a negative number, the largest 32-bit integer, and a code whose fourth byte
    // is a space.
    const AppleEvent event { "KZRc", "Mgui", { { "XRsn", "S/N 'é' <&>" }, { "tabi", -7 }, { "max ", 2147483647 } } };
    const std::string datagram = encodeAppleEvent(event);
    EXPECT_NE(datagram.find("<key>class</key>"), std::string::npos);
    EXPECT_EQ(decodeAppleEvent(datagram), event);
}

TEST(AppleEvents, CodesMustBeFourBytes)
{
    // An empty string is the encoder's refusal. One bad code anywhere, even in a parameter,
    // refuses the whole event, whereas decoding merely drops such a parameter.
    EXPECT_EQ(encodeAppleEvent({ "KZR", "Mgui", {} }), "");
    EXPECT_EQ(encodeAppleEvent({ "KZRc", "Mguii", {} }), "");
    EXPECT_EQ(encodeAppleEvent({ "KZRc", "Mgui", { { "tab", 1 } } }), "");
    // The same event with correct codes is accepted, so the refusals above come from the code
    // lengths and not from the empty parameter list.
    EXPECT_NE(encodeAppleEvent({ "KZRc", "Mgui", {} }), "");
}

TEST(AppleEvents, DecodingReadsBinaryListsAndRefusesOthers)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "class", plist_new_string("XRsi"));
    plist_dict_set_item(root, "id", plist_new_string("XRlk"));
    plist_t parameters = plist_new_dict();
    plist_dict_set_item(parameters, "XRsn", plist_new_string("D"));
    plist_dict_set_item(parameters, "longer", plist_new_string("ignored"));  // not four bytes: left out
    plist_dict_set_item(parameters, "bool", plist_new_bool(1));            // unknown type: left out
    plist_dict_set_item(root, "parameters", parameters);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The length is passed explicitly because a binary property list can contain zero bytes, at
    // which a plain C string would end.
    const std::string binary(bytes, length);
    plist_to_bin_free(bytes);
    // Frees the nested dictionary and the strings as well, since setting an item hands its
    // ownership to the dictionary.
    plist_free(root);
    EXPECT_EQ(decodeAppleEvent(binary), (AppleEvent { "XRsi", "XRlk", { { "XRsn", "D" } } }));

    EXPECT_EQ(decodeAppleEvent(""), std::nullopt);
    EXPECT_EQ(decodeAppleEvent("not a property list"), std::nullopt);
    EXPECT_EQ(decodeAppleEvent("<plist><array/></plist>"), std::nullopt);
    EXPECT_EQ(decodeAppleEvent("<plist><dict><key>class</key><string>KZRc</string></dict></plist>"), std::nullopt);
    // 4294967296 is 2 to the power of 32 and does not fit a 32-bit integer; cut down it would
    // become 0. An integer out of range refuses the whole event, unlike a parameter of unknown
    // type, which is only left out.
    EXPECT_EQ(decodeAppleEvent("<plist><dict><key>class</key><string>KZRc</string><key>id</key><string>Mgui</string>"
                               "<key>parameters</key><dict><key>tabi</key><integer>4294967296</integer></dict></dict></plist>"),
        std::nullopt);
}

TEST(AppleEvents, SocketLivesInTheUsersNamespace)
{
    // The user number is part of the folder name, so two users can each have a receiver with the
    // same identifier.
    EXPECT_EQ(platform::appleEventSocketPath("com.zerva.drivestead"),
        Sandbox::current().root() + "/var/run/zerva/user-" + std::to_string(getuid()) + "/ae.com.zerva.drivestead");
    EXPECT_EQ(platform::appleEventSocketPath(""), "");
    // An identifier becomes part of a file name, so one with path separators gets no path at all.
    EXPECT_EQ(platform::appleEventSocketPath("../../x"), "");
}

TEST(AppleEvents, SendingReachesAListenerAndFailsWithoutOne)
{
    const AppleEvent event { "XRsi", "XRlk", { { "XRsn", "D" } } };
    EXPECT_FALSE(platform::sendAppleEvent("com.example.nobody", event));
    AppleEventListener listener("com.example.listener");
    EXPECT_TRUE(platform::sendAppleEvent("com.example.listener", event));
    // The class code has three bytes, so encoding fails and nothing is sent; the listener below
    // must hold the first event alone.
    EXPECT_FALSE(platform::sendAppleEvent("com.example.listener", { "bad", "XRlk", {} }));
    EXPECT_EQ(listener.received(), std::vector<AppleEvent>({ event }));
}

// Only a bound receiver counts: no socket, a socket file that nobody is bound to any more, and an
// identifier that names no socket are all "not listening".
TEST(AppleEvents, ReceiverListensOnlyWhileBound)
{
    EXPECT_FALSE(platform::appleEventReceiverListens("com.example.listener"));
    {
        AppleEventListener listener("com.example.listener");
        EXPECT_TRUE(platform::appleEventReceiverListens("com.example.listener"));
        EXPECT_FALSE(platform::appleEventReceiverListens("com.example.other"));
    }
    EXPECT_FALSE(platform::appleEventReceiverListens("com.example.listener"));
    EXPECT_FALSE(platform::appleEventReceiverListens(""));
    EXPECT_FALSE(platform::appleEventReceiverListens("../x"));

    const std::string stale = platform::appleEventSocketPath("com.example.stale");
    // No listener has prepared this receiver's folder, and binding does not create missing
    // folders.
    std::filesystem::create_directories(std::filesystem::path(stale).parent_path());
    {
        // The descriptor closes at the end of the block, but closing does not remove the socket's
        // file. That leaves a path which exists with nobody bound to it.
        const platform::UniqueFd fd = testing_support::bindDatagramSocket(stale);
        ASSERT_TRUE(fd.valid());
        EXPECT_TRUE(platform::appleEventReceiverListens("com.example.stale"));
    }
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(stale)));  // the file stays behind
    EXPECT_FALSE(platform::appleEventReceiverListens("com.example.stale"));
}

TEST(AppleEvents, SendingReachesSocketsWhosePathIsLongerThanAnAddressHolds)
{
    // The two added names contribute 120 characters on their own, more than the 108 bytes Linux
    // keeps for a socket path.
    const std::string longRoot = Sandbox::current().root() + "/" + std::string(60, 'r') + "/" + std::string(60, 's');
    const std::string savedRoot = platform::systemRoot();
    setenv("ZERVA_ROOT", longRoot.c_str(), 1);
    const std::string path = platform::appleEventSocketPath("com.example.far");
    // Guards the premise: with a path that fits, the test would pass without touching the
    // long-path case.
    ASSERT_GT(path.size(), sizeof(sockaddr_un::sun_path));
    const auto folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder);

    // Bind by a relative name from inside the folder.
    const auto previous = std::filesystem::current_path();
    // The relative name is short enough for a socket address. The working folder belongs to the
    // whole process, so it is put back before the assertion below can leave the test.
    std::filesystem::current_path(folder);
    const platform::UniqueFd fd = testing_support::bindDatagramSocket("ae.com.example.far");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(fd.valid());

    EXPECT_TRUE(platform::sendAppleEvent("com.example.far", { "KZRc", "Mgui", { { "tabi", 2 } } }));
    char buffer[4096];
    // A local datagram is already in the receiver's queue when the send returns. Not waiting turns
    // a lost message into a failure instead of a hang.
    const ssize_t count = recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(count, 0);
    EXPECT_EQ(decodeAppleEvent(std::string_view(buffer, static_cast<size_t>(count))),
        (AppleEvent { "KZRc", "Mgui", { { "tabi", 2 } } }));
    // Later tests in this process take their system root from the same variable.
    setenv("ZERVA_ROOT", savedRoot.c_str(), 1);
}
