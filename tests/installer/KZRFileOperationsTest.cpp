// The installer's file operations never follow a link and never leave half a copy.

#include "InstallerFixture.h"
#include "installer/KZRFileOperations.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

namespace fs = std::filesystem;

// Operations take installer paths such as /usr/lib/target, while rooted() tells where that path
// lies on disk for the test, so results are always looked up through rooted() or slot->path.
class KZRFileOperationsTest : public InstallerFixture {};

TEST_F(KZRFileOperationsTest, SlotsAreOpenedOnlyThroughRealFolders)
{
    // A slot is the opened parent folder plus the last component's name. Operations work on that
    // descriptor and name, so the way to the folder is not walked a second time.
    const auto slot = kzr::openItemSlot("/Library/LaunchDaemons/x.plist");
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->name, "x.plist");
    EXPECT_EQ(slot->path, rooted("/Library/LaunchDaemons/x.plist"));
    // With descriptor 7 this is /proc/self/fd/7/x.plist. It names the folder that was opened even
    // if that folder is renamed later, and it is valid only while the slot keeps the descriptor
    // open.
    EXPECT_EQ(slot->handlePath(), "/proc/self/fd/" + std::to_string(slot->folder.get()) + "/x.plist");

    // The link's target is a real folder, so the refusal below comes from the link itself and not
    // from something missing.
    fs::create_directories(folder() + "/elsewhere");
    fs::create_symlink(folder() + "/elsewhere", rooted("/Library/Linked"));
    EXPECT_FALSE(kzr::openItemSlot("/Library/Linked/x.plist"));
    EXPECT_FALSE(kzr::openItemSlot("/Library/Missing/x.plist"));
    // This would resolve to the very folder accepted above; a ".." component is refused for its
    // form, not for where it leads.
    EXPECT_FALSE(kzr::openItemSlot("/Library/../Library/LaunchDaemons/x.plist"));
    EXPECT_FALSE(kzr::openItemSlot("relative/x.plist"));
    EXPECT_FALSE(kzr::openItemSlot("/"));
    // The last component itself may be a link; it is never followed by the operations.
    EXPECT_TRUE(kzr::openItemSlot("/Library/Linked"));
}

TEST_F(KZRFileOperationsTest, ACopyNeverWritesWhereSomethingStands)
{
    const std::string victim = folder() + "/victim";
    testing_support::writeFile(victim, "keep me", 0600);
    fs::create_symlink(victim, rooted("/usr/lib/target"));
    const auto slot = kzr::openItemSlot("/usr/lib/target");
    ASSERT_TRUE(slot);

    // The source is sound, so only the link at the destination can make the copy fail. The next
    // two checks rule out both ways of going wrong: writing through the link into victim, and
    // replacing the link.
    EXPECT_FALSE(kzr::copyItem(payload() + "/libjmUsbScsi.dylib", slot->folder.get(), "target"));
    EXPECT_EQ(testing_support::readFile(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(rooted("/usr/lib/target")));
}

TEST_F(KZRFileOperationsTest, AFolderIsCopiedWithItsModesAndLinks)
{
    const auto slot = kzr::openItemSlot("/System/Library/Extensions/Copy.kext");
    ASSERT_TRUE(slot);
    const std::string source = payload() + "/ZervaScsiType00.kext";
    ASSERT_TRUE(kzr::copyItem(source, slot->folder.get(), slot->name));
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        const std::string relative = entry.path().lexically_relative(source).string();
        const auto copied = status(slot->path + "/" + relative);
        ASSERT_TRUE(copied) << relative;
        // st_mode holds the file type as well as the permission bits, so a link copied as a file
        // would differ here too.
        EXPECT_EQ(copied->st_mode, status(entry.path().string())->st_mode) << relative;
        // Links are asked about first because is_regular_file() follows them: a link to a file
        // would otherwise be compared only by the contents it leads to.
        if (entry.is_symlink()) {
            EXPECT_EQ(fs::read_symlink(slot->path + "/" + relative), fs::read_symlink(entry.path()));
        } else if (entry.is_regular_file()) {
            EXPECT_EQ(testing_support::readFile(slot->path + "/" + relative), testing_support::readFile(entry.path().string()));
        }
    }
}

TEST_F(KZRFileOperationsTest, AFailedCopyLeavesNothingBehind)
{
    const std::string source = folder() + "/Broken.kext";
    testing_support::writeFile(source + "/Contents/Info.plist", "x");
    // A pipe is neither file, folder nor link, so the copy has to give up inside the tree,
    // possibly after Info.plist was already copied. writeFile comes first because mkfifo does not
    // create the Contents folder.
    ASSERT_EQ(mkfifo((source + "/Contents/pipe").c_str(), 0600), 0);
    const auto slot = kzr::openItemSlot("/System/Library/Extensions/Broken.kext");
    ASSERT_TRUE(slot);

    EXPECT_FALSE(kzr::copyItem(source, slot->folder.get(), slot->name));
    EXPECT_FALSE(status(slot->path));
    EXPECT_FALSE(kzr::copyToTemporaryName(source, *slot));
    // The temporary name is not known here, so the whole parent folder is checked; any leftover of
    // either failed attempt would show.
    EXPECT_TRUE(fs::is_empty(rooted("/System/Library/Extensions")));
}

TEST_F(KZRFileOperationsTest, RemovingNeverReachesThroughALink)
{
    const std::string outside = folder() + "/outside";
    testing_support::writeFile(outside + "/precious", "keep me");
    const std::string tree = rooted("/System/Library/Extensions/Tree.kext");
    testing_support::writeFile(tree + "/Contents/Info.plist", "x");
    // Two links lead to the same outside folder: this one is met while a tree is being removed,
    // the other is itself the item to remove. Both must be unlinked without touching what they
    // name.
    fs::create_directory_symlink(outside, tree + "/Contents/linked");
    fs::create_symlink(outside, rooted("/usr/lib/linked"));

    const auto treeSlot = kzr::openItemSlot("/System/Library/Extensions/Tree.kext");
    ASSERT_TRUE(treeSlot);
    EXPECT_TRUE(kzr::removeItem(treeSlot->folder.get(), treeSlot->name));
    EXPECT_FALSE(status(tree));

    const auto linkSlot = kzr::openItemSlot("/usr/lib/linked");
    ASSERT_TRUE(linkSlot);
    EXPECT_TRUE(kzr::removeItem(linkSlot->folder.get(), linkSlot->name));
    EXPECT_FALSE(status(rooted("/usr/lib/linked")));

    EXPECT_EQ(testing_support::readFile(outside + "/precious"), "keep me");
    // The name is already gone, so a second removal reports failure; callers cannot take false to
    // mean that something still stands there.
    EXPECT_FALSE(kzr::removeItem(linkSlot->folder.get(), linkSlot->name));
}

TEST_F(KZRFileOperationsTest, NewFoldersGetTheirWholeModeAndExistingOnesStayAsTheyAre)
{
    // Under this umask a plain creation with 01777 would end as 01755. Finding 01777 shows the
    // mode is set in full regardless of the mask, sticky bit included.
    const mode_t previous = umask(022);
    const auto slot = kzr::openItemSlot("/Library/Application Support/Zerva");
    ASSERT_TRUE(slot);
    EXPECT_TRUE(kzr::placeNewFolder(*slot, geteuid(), getegid(), 01777, kzr::OwnItems::Keep).placed);
    EXPECT_EQ(status(slot->path)->st_mode & 07777, 01777u);

    // Narrowing to 0700 makes the existing folder differ from the requested mode, so a second call
    // that reapplied 01777 would be noticed.
    fs::permissions(slot->path, fs::perms::owner_all);
    EXPECT_FALSE(kzr::placeNewFolder(*slot, geteuid(), getegid(), 01777, kzr::OwnItems::Keep).placed);
    EXPECT_EQ(status(slot->path)->st_mode & 07777, 0700u);
    umask(previous);
}

TEST_F(KZRFileOperationsTest, MissingFoldersOnTheWayAreMadeButNeverThroughALink)
{
    const kzr::NewFolderAttributes attributes { geteuid(), getegid(), 0755 };
    std::vector<std::string> made;
    std::optional<kzr::RefusedFolder> refused;
    // A mask of 077 would cut 0755 down to 0700. It is put back straight after the call because
    // the umask belongs to the whole process.
    const mode_t previous = umask(077);
    const auto slot = kzr::openItemSlot("/Library/New/Deeper/x.plist", attributes, made, refused);
    umask(previous);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->path, rooted("/Library/New/Deeper/x.plist"));
    // Only folders that had to be created are reported, outermost first. /Library already exists
    // and is left out, and the last component is never created, as the check on x.plist shows.
    EXPECT_EQ(made, (std::vector<std::string> { rooted("/Library/New"), rooted("/Library/New/Deeper") }));
    EXPECT_EQ(status(rooted("/Library/New/Deeper"))->st_mode & 07777, 0755u);
    EXPECT_FALSE(status(rooted("/Library/New/Deeper/x.plist")));

    // Emptied so that the next check speaks for this call alone: with all folders present, nothing
    // may be reported as made or refused.
    made.clear();
    EXPECT_TRUE(kzr::openItemSlot("/Library/New/Deeper/y.plist", attributes, made, refused));
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(refused);

    // A link (to a folder, or dangling) or a file on the way ends it, with nothing made anywhere.
    fs::create_directories(folder() + "/elsewhere");
    fs::create_symlink(folder() + "/elsewhere", rooted("/Library/Linked"));
    fs::create_symlink(folder() + "/nowhere", rooted("/Library/Dangling"));
    testing_support::writeFile(rooted("/Library/File"), "x");
    // Each path has a missing Sub beyond the obstacle. Following the links would create
    // elsewhere/Sub or nowhere/Sub, which the checks after the loop would find.
    for (const char* path : { "/Library/Linked/Sub/x.plist", "/Library/Dangling/Sub/x.plist", "/Library/File/Sub/x.plist" })
        EXPECT_FALSE(kzr::openItemSlot(path, attributes, made, refused)) << path;
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(fs::is_empty(folder() + "/elsewhere"));
    EXPECT_FALSE(fs::exists(folder() + "/nowhere"));
}

// ---- Placing an item where something may stand ----------------------------------------------------

namespace {

enum class Standing { Nothing, OwnFile, OwnLink, AnotherUsersFile };
// KeptInPlace has no field of its own in the result: displaced is set while displacedRemoved is
// false and setAsideAs is empty. With None, displaced is empty as well.
enum class Fate { None, KeptInPlace, Removed, SetAside };

struct PlacementCase {
    const char* name;
    Standing standing;  // what stands at the place
    // Decides only about items of the installing user; another user's item is moved aside even
    // with Keep.
    kzr::OwnItems ownItems;
    bool placed;        // the incoming item takes the place
    Fate fate;          // what becomes of the item that stood there
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as PlacementCase; otherwise failures print the raw bytes of the struct.
void PrintTo(const PlacementCase& value, std::ostream* stream)
{
    *stream << value.name;
}

}  // namespace

class KZRPlacementTest : public InstallerFixture, public testing::WithParamInterface<PlacementCase> {};

TEST_P(KZRPlacementTest, TheIncomingItemTakesThePlaceInOneStep)
{
    const PlacementCase& placement = GetParam();
    if (placement.standing == Standing::AnotherUsersFile) {
        // Giving a file to another user needs root, so this case is skipped for ordinary users.
        SKIP_UNLESS_ROOT();
    }
    const std::string outside = folder() + "/outside";
    testing_support::writeFile(outside + "/precious", "keep me");
    const std::string place = rooted("/usr/lib/placed");
    if (placement.standing == Standing::OwnLink)
        fs::create_directory_symlink(outside, place);
    else if (placement.standing != Standing::Nothing)
        testing_support::writeFile(place, "old");
    if (placement.standing == Standing::AnotherUsersFile) {
        ASSERT_EQ(chown(place.c_str(), testing_support::kNobody, testing_support::kNobody), 0);
    }
    // The incoming item lies in the same folder as its place, since placeItem takes one folder
    // descriptor and two names within it.
    testing_support::writeFile(rooted("/usr/lib/.incoming"), "new");
    const auto slot = kzr::openItemSlot("/usr/lib/placed");
    ASSERT_TRUE(slot);

    const kzr::Placement result = kzr::placeItem(slot->folder.get(), ".incoming", "placed", placement.ownItems);
    EXPECT_EQ(result.placed, placement.placed);
    EXPECT_EQ(testing_support::readFile(place), placement.placed ? "new" : "old");
    // A refused item stays under its incoming name, and the caller still has to deal with it.
    EXPECT_EQ(status(rooted("/usr/lib/.incoming")).has_value(), !placement.placed);
    EXPECT_EQ(result.displaced.has_value(), placement.standing != Standing::Nothing);
    EXPECT_EQ(result.displacedRemoved, placement.fate == Fate::Removed);
    EXPECT_EQ(result.setAsideAs.has_value(), placement.fate == Fate::SetAside);
    if (result.setAsideAs) {
        // rfind with position 0 tests for a prefix. The name carries the owner's user id; what
        // follows the last dash is left open here.
        EXPECT_EQ(result.setAsideAs->rfind("placed.of-user-65534-", 0), 0u) << *result.setAsideAs;
        const std::string aside = rooted("/usr/lib/" + *result.setAsideAs);
        EXPECT_EQ(testing_support::readFile(aside), "old");
        EXPECT_EQ(status(aside)->st_uid, testing_support::kNobody);
    }
    // Nothing else is left beside the place, and nothing is reached through a link.
    const size_t expected = 1 + (placement.placed ? 0 : 1) + (result.setAsideAs ? 1 : 0);
    // One entry for the place, one more for a refused incoming item, one more for an item set
    // aside: 1 for a free place, 2 for OwnFileKept, 2 for another user's file.
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(rooted("/usr/lib")), fs::directory_iterator())), expected);
    EXPECT_EQ(testing_support::readFile(outside + "/precious"), "keep me");
}

INSTANTIATE_TEST_SUITE_P(Places, KZRPlacementTest,
    testing::Values(
        PlacementCase { "AFreePlace", Standing::Nothing, kzr::OwnItems::Keep, true, Fate::None },
        PlacementCase { "OwnFileKept", Standing::OwnFile, kzr::OwnItems::Keep, false, Fate::KeptInPlace },
        PlacementCase { "OwnFileReplaced", Standing::OwnFile, kzr::OwnItems::Replace, true, Fate::Removed },
        PlacementCase { "OwnLinkReplaced", Standing::OwnLink, kzr::OwnItems::Replace, true, Fate::Removed },
        PlacementCase { "AnotherUsersFileEvenWhenOwnItemsAreKept", Standing::AnotherUsersFile, kzr::OwnItems::Keep, true, Fate::SetAside }),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });
