// The installer tool as the manager runs it: one word, "1" or "0" on standard output, an exit
// code, and the components put in place or removed under a private system root.

#include "InstallerFixture.h"

#include "installer/KZRAccounts.h"
#include "tests/support/Sandbox.h"

#include <grp.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The name is copied into the returned string at once, because getpwuid hands back storage that
// its next call may overwrite. A user id with no account is answered as its number, so a failed
// comparison still shows which id was found.
std::string ownerName(const struct stat& info)
{
    const passwd* entry = getpwuid(info.st_uid);
    return entry ? entry->pw_name : std::to_string(info.st_uid);
}

// Works as ownerName does, for the group id. The callers compare the answer with
// kzr::systemGroupName of a group word rather than with the word itself.
std::string groupName(const struct stat& info)
{
    const group* entry = getgrgid(info.st_gid);
    return entry ? entry->gr_name : std::to_string(info.st_gid);
}

// The two extensions stand at places 7 and 8 of the nine entries in components(), and the library
// below stands at place 0. Several tests rely on that order, since the tool works through the
// table from the front and stops at the first failure.
const char* const kScsiExtension = "/System/Library/Extensions/ZervaScsiType00.kext";
const char* const kJMicronExtension = "/System/Library/Extensions/jmPeripheralDevice.kext";
const char* const kFirstComponent = "/usr/lib/libjmUsbScsi.dylib";

// A snapshot's lines but those of the two support folders and the launch folder themselves.
std::string withoutSupportFolders(const std::string& snapshot)
{
    // Both sides of a comparison have to go through this function, because it also ends the last
    // kept line with a newline whether or not the snapshot had one.
    std::istringstream lines(snapshot);
    std::string kept;
    const std::string folders[] = { kzr::kApplicationSupportFolder, kzr::kDrivesteadFolder,
        std::string(kzr::kDrivesteadFolder) + "/.launch" };
    for (std::string line; std::getline(lines, line);) {
        // A line is dropped when it starts with a folder's path and a blank and has no slash after
        // that. The blank keeps "Zerva/Drivestead/x" from matching "Zerva", and the slash check
        // keeps an entry below a sibling such as "Zerva Tools/x", which also begins with the path
        // and a blank.
        const bool ofAFolder = std::any_of(std::begin(folders), std::end(folders), [&](const std::string& folder) {
            return line.rfind(folder + " ", 0) == 0 && line.find('/', folder.size()) == std::string::npos;
        });
        if (!ofAFolder)
            kept += line + "\n";
    }
    return kept;
}

}  // namespace

// ---- Command line ------------------------------------------------------------------------------

struct CommandLineCase {
    // Becomes the end of the generated test's name, so it may hold only letters and digits and has
    // to be unique among the cases.
    const char* name;
    std::vector<std::string> arguments;
    // The exit code expected: 255 for a wrong number of words, 254 for a single word that the tool
    // does not know.
    int status;
};

// GoogleTest finds this overload through the type's namespace and prints the name. Without it a
// failure would show the raw bytes of the struct, pointers included. The other case types below
// have one for the same reason.
void PrintTo(const CommandLineCase& value, std::ostream* stream)
{
    *stream << value.name;
}


// WithParamInterface adds just the parameter, as the fixture already brings testing::Test with it.
// TestWithParam would add a second testing::Test base and make the class ambiguous.
class InstallerCommandLineTest : public InstallerFixture, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(InstallerCommandLineTest, WrongWordsPrintNothingAndChangeNothing)
{
    // Taken before the run, so that even a partly obeyed word would show as a difference between
    // the two snapshots.
    const std::string before = snapshot();
    const InstallerRun result = run(GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(snapshot(), before);
}

// The word has to match exactly: other capitals, a blank at the end or a cut-off word all count as
// unknown. An empty string is still one word, so it gives 254, whereas no word at all gives 255.
INSTANTIATE_TEST_SUITE_P(Words, InstallerCommandLineTest,
    testing::Values(
        CommandLineCase { "NoWord", {}, 255 },
        CommandLineCase { "TwoWords", { "install", "install" }, 255 },
        CommandLineCase { "Capitals", { "INSTALL" }, 254 },
        CommandLineCase { "Capitalised", { "Install" }, 254 },
        CommandLineCase { "TrailingBlank", { "install " }, 254 },
        CommandLineCase { "BlankInside", { "launchctl install" }, 254 },
        CommandLineCase { "Prefix", { "uninstal" }, 254 },
        CommandLineCase { "Empty", { "" }, 254 }),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// ---- Installing ----------------------------------------------------------------------------------

class InstallerInstallTest : public InstallerFixture {
protected:
    using InstallerFixture::InstallerFixture;

    // Checks one table entry in two ways, by reading the attributes from the file system and by
    // asking the installer's own isFileAtPath, so the two have to agree. The failed ASSERT_TRUE
    // leaves only this helper; a caller's loop goes on with the next component.
    void expectInstalledAsTheTableSays(const KZRComponent& component)
    {
        const auto info = status(rooted(component.path));
        ASSERT_TRUE(info) << component.path;
        EXPECT_EQ(ownerName(*info), component.user) << component.path;
        EXPECT_EQ(groupName(*info), kzr::systemGroupName(component.group)) << component.path;
        // The mask cuts off the file type bits and keeps the permissions together with the set-id
        // and sticky bits, so an unwanted sticky bit fails here too.
        EXPECT_EQ(info->st_mode & 07777, component.permissions) << component.path;
        // The path goes in as the table has it, without rooted(), unlike in the lookup above.
        EXPECT_TRUE(KZRInstallation::sharedInstaller().isFileAtPath(
            component.path, component.user, component.group, component.permissions));
    }
};

TEST_F(InstallerInstallTest, PutsEveryComponentInPlaceWithItsOwnerGroupAndPermissions)
{
    // Giving files to the table's owners takes root, so without it the test is skipped and not
    // failed.
    SKIP_UNLESS_ROOT();
    // Access and modification time are both set to 1,000,000 seconds after the epoch, long before
    // any run, so a change to the folder during the install shows as a greater modification time.
    const struct timeval old[2] = { { 1000000, 0 }, { 1000000, 0 } };
    ASSERT_EQ(utimes(rooted("/System/Library/Extensions").c_str(), old), 0);

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "1");
    EXPECT_EQ(result.status, 0);

    for (const KZRComponent& component : components()) {
        expectInstalledAsTheTableSays(component);
        // Contents are compared here for plain files only. The components that are folders get
        // their item by item check in KernelExtensionTreesKeepTheirLinksAndBelongToRoot.
        if (fs::is_regular_file(payloadItem(component.path))) {
            EXPECT_EQ(testing_support::readFile(rooted(component.path)),
                testing_support::readFile(payloadItem(component.path)));
        }
    }
    // The two support folders: everyone may add entries, only an entry's owner may remove it.
    for (const char* path : { "/Library/Application Support/Zerva", "/Library/Application Support/Zerva/Drivestead" }) {
        const auto info = status(rooted(path));
        ASSERT_TRUE(info && S_ISDIR(info->st_mode)) << path;
        EXPECT_EQ(info->st_mode & 07777, 01777u) << path;
        EXPECT_EQ(ownerName(*info), "root");
        EXPECT_EQ(groupName(*info), kzr::systemGroupName("admin"));
    }
    // Touched so that the kernel extension cache is rebuilt.
    EXPECT_GT(status(rooted("/System/Library/Extensions"))->st_mtime, 1000000);
    // The lines of the log go to standard error.
    EXPECT_NE(result.log.find("installing"), std::string::npos);
    EXPECT_NE(result.log.find("Created App support folder"), std::string::npos);
    // This is the line of the last component, so finding it shows that the run got to the end of
    // the table.
    EXPECT_NE(result.log.find("Copied JMicronkext : 1"), std::string::npos);
}

TEST_F(InstallerInstallTest, KernelExtensionTreesKeepTheirLinksAndBelongToRoot)
{
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(run("install").output, "1");
    for (const KZRComponent& component : components()) {
        if (!fs::is_directory(payloadItem(component.path)))
            continue;
        const fs::path installed = rooted(component.path);
        // A copy that followed links would leave a plain file here. read_symlink compares the
        // stored text, so a link rewritten to an absolute path would fail as well.
        const fs::path link = installed / "Contents/CodeResources";
        ASSERT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::read_symlink(link), fs::path("_CodeSignature/CodeResources"));
        size_t items = 0;
        // The iterator visits what lies below the bundle folder but not the folder itself, which
        // the attribute check of the other tests covers. By default it does not descend through
        // links to folders.
        for (const auto& entry : fs::recursive_directory_iterator(installed)) {
            const auto info = status(entry.path().string());
            ASSERT_TRUE(info);
            EXPECT_EQ(ownerName(*info), "root") << entry.path();
            EXPECT_EQ(groupName(*info), kzr::systemGroupName("wheel")) << entry.path();
            // The payload holds each bundle directly under its own file name, not under its system
            // path, so the source is built from that name and the item's path inside the bundle.
            const auto source = status(payload() + "/" + installed.filename().string() + "/"
                + entry.path().lexically_relative(installed).string());
            ASSERT_TRUE(source) << entry.path();
            // The whole mode is compared, without a mask, so the file type has to match as well as
            // the permissions.
            EXPECT_EQ(info->st_mode, source->st_mode) << entry.path();
            ++items;
        }
        // Guards against a loop that passes because it saw little or nothing: an empty installed
        // bundle would satisfy all the checks inside the loop.
        EXPECT_EQ(items, 7u) << installed;
    }
}

TEST_F(InstallerInstallTest, ReinstallingCopiesEverythingButACurrentScsiExtension)
{
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(run("install").output, "1");
    // Marks each installed item as old: a folder gets an additional file, a plain file gets other
    // contents. The plain files keep the permissions of the table, so just their contents differ
    // from a fresh copy.
    for (const KZRComponent& component : components()) {
        const std::string path = rooted(component.path);
        if (fs::is_directory(path))
            testing_support::writeFile(path + "/stale", "from before");
        else
            testing_support::writeFile(path, "from before", component.permissions);
    }

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "1");
    EXPECT_EQ(result.status, 0);
    for (const KZRComponent& component : components()) {
        const std::string path = rooted(component.path);
        // The one exception of a reinstall: this extension is left as it stands when it is recent
        // enough and has the right attributes, which holds here because the first run has just put
        // it there.
        const bool kept = component.id == "zervaScsikext";
        if (fs::is_directory(path)) {
            // The extra file must be gone from a replaced bundle, so the old folder has to be
            // removed first and not merely copied over.
            EXPECT_EQ(fs::exists(path + "/stale"), kept) << component.id;
        } else {
            EXPECT_NE(testing_support::readFile(path), "from before") << component.id;
        }
        // Both sides are truth values: for zervaScsikext kept is true and the line must be absent,
        // for the other components it must be there.
        EXPECT_EQ(result.log.find("Copied " + component.id + " : 1") != std::string::npos, !kept) << component.id;
        // The old item's removal is logged with its path.
        EXPECT_EQ(result.log.find("Erasing " + path + "\n") != std::string::npos, !kept) << component.id;
        expectInstalledAsTheTableSays(component);
    }
}

struct ScsiExtensionCase {
    const char* name;
    // Written into the installed bundle before the second run; nullopt is for a bundle that states
    // no version.
    std::optional<std::string> version;
    // The mode given to the bundle folder itself, not to the files in it.
    mode_t permissions;
    bool kept;
};

void PrintTo(const ScsiExtensionCase& value, std::ostream* stream)
{
    *stream << value.name;
}


// Derives from InstallerInstallTest to have expectInstalledAsTheTableSays at hand.
class InstallerScsiExtensionTest : public InstallerInstallTest, public testing::WithParamInterface<ScsiExtensionCase> {};

// The first install supplies a complete extension, which is then given the version, marker and
// mode of the case. The second install has to decide from those whether to keep or replace it.
TEST_P(InstallerScsiExtensionTest, KeepsOnlyARecentEnoughExtensionWithTheRightAttributes)
{
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(run("install").output, "1");
    const std::string extension = rooted(kScsiExtension);
    writeBundleVersion(extension, GetParam().version);
    testing_support::writeFile(extension + "/stale", "from before");
    fs::permissions(extension, static_cast<fs::perms>(GetParam().permissions));

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "1");
    // The marker is not part of the payload, so it survives exactly when the bundle was left
    // alone.
    EXPECT_EQ(fs::exists(extension + "/stale"), GetParam().kept);
    EXPECT_EQ(result.log.find("Copied zervaScsikext : 1") == std::string::npos, GetParam().kept);
    if (!GetParam().kept) {
        // A replaced bundle has the payload's property list again, so the version written above is
        // gone.
        EXPECT_EQ(testing_support::readFile(extension + "/Contents/Info.plist"),
            testing_support::readFile(payloadItem(kScsiExtension) + "/Contents/Info.plist"));
    }
    // Place 7 is the SCSI extension. Kept or replaced, it must end with the table's attributes; in
    // EqualButWrongMode the 0644 has to be gone.
    expectInstalledAsTheTableSays(components()[7]);
}

// Versions are compared number by number, with 1.2.13 as the measure. 1.2.9 is older because 9 is
// less than 13, although it sorts later as text, and 1.10 is newer because 10 is greater than 2. A
// bundle without a version is kept, and a wrong mode outweighs a version that would do.
INSTANTIATE_TEST_SUITE_P(Versions, InstallerScsiExtensionTest,
    testing::Values(
        ScsiExtensionCase { "Older", "1.2.9", 0755, false },
        ScsiExtensionCase { "Equal", "1.2.13", 0755, true },
        ScsiExtensionCase { "Newer", "1.3", 0755, true },
        ScsiExtensionCase { "NewerByDigitRun", "1.10", 0755, true },
        ScsiExtensionCase { "WithoutVersion", std::nullopt, 0755, true },
        ScsiExtensionCase { "EqualButWrongMode", "1.2.13", 0644, false }),
    [](const testing::TestParamInfo<ScsiExtensionCase>& info) { return info.param.name; });

// The failure comes at place 8, the end of the table. The eight components before it stay in
// place: a failed install does not take back what it has done.
TEST_F(InstallerInstallTest, APayloadWithoutTheLastExtensionFailsAfterEightComponents)
{
    SKIP_UNLESS_ROOT();
    fs::remove_all(payloadItem(kJMicronExtension));

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "0");
    EXPECT_EQ(result.status, 1);
    for (const KZRComponent& component : components()) {
        if (component.path == kJMicronExtension) {
            EXPECT_FALSE(status(rooted(component.path))) << component.id;
        } else {
            expectInstalledAsTheTableSays(component);
        }
    }
    EXPECT_NE(result.log.find("Copied zervaScsikext : 1"), std::string::npos);
    EXPECT_NE(result.log.find("Copied JMicronkext : 0"), std::string::npos);
}

// An item missing from the payload has to be noticed before the installed one is erased. In the
// other order a failed reinstall would leave the machine with no extension at all.
TEST_F(InstallerInstallTest, AMissingPayloadItemLeavesTheInstalledComponentAlone)
{
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(run("install").output, "1");
    testing_support::writeFile(rooted(kJMicronExtension) + "/stale", "installed before");
    fs::remove_all(payloadItem(kJMicronExtension));

    EXPECT_EQ(run("install").output, "0");
    EXPECT_EQ(testing_support::readFile(rooted(kJMicronExtension) + "/stale"), "installed before");
}

TEST_F(InstallerInstallTest, AFailedCopyStopsAtThatComponent)
{
    SKIP_UNLESS_ROOT();
    // A file stands where the launch agents' folder belongs: the fifth component cannot be copied.
    fs::remove_all(rooted("/Library/LaunchAgents"));
    // A folder cannot be made or entered where a plain file stands, so the copy fails even for
    // root, whom permissions alone would not stop.
    testing_support::writeFile(rooted("/Library/LaunchAgents"), "not a folder");

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "0");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.log.find("Copied launcher_agent_plist : 0"), std::string::npos);
    for (size_t index = 0; index < components().size(); ++index) {
        // Places 0 to 3 are installed, and from place 4 on nothing is there: the failed component
        // left no remains and the later ones were not tried.
        EXPECT_EQ(status(rooted(components()[index].path)).has_value(), index < 4) << components()[index].id;
    }
}

TEST_F(InstallerInstallTest, FindsThePayloadFromItsOwnLocationNotFromItsFirstArgument)
{
    SKIP_UNLESS_ROOT();
    // A caller-chosen argv[0] naming another bundle with a different payload is ignored.
    const std::string decoy = folder() + "/Decoy.app/Contents/Resources/Installation";
    fs::create_directories(decoy);
    testing_support::writeFile(decoy + "/libjmUsbScsi.dylib", "decoy");

    // The second argument is what the tool gets as argv[0]. The decoy holds just the first
    // component, so if it were used the library would read "decoy" and the next component would
    // have no source.
    const InstallerRun result = run({ "install" }, decoy + "/zerva_kz_installer");
    EXPECT_EQ(result.output, "1");
    EXPECT_EQ(testing_support::readFile(rooted(kFirstComponent)), testing_support::readFile(payloadItem(kFirstComponent)));
}

// Needs no root, since the run stops at the first component, before any item would have to change
// its owner.
TEST_F(InstallerInstallTest, AnEmptyPayloadChangesNoInstalledComponent)
{
    placeAllComponents();
    const std::string before = snapshot();
    for (const KZRComponent& component : components())
        fs::remove_all(payloadItem(component.path));

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "0");
    EXPECT_EQ(result.status, 1);
    // Like every installation it ends with the support folders open and the launch folder there
    // (InstallerFailedInstallTest); every other item is as it was.
    EXPECT_EQ(withoutSupportFolders(snapshot()), withoutSupportFolders(before));
    EXPECT_NE(result.log.find("Copied libjmUsbScsi : 0"), std::string::npos);
}

// ---- Installing on a machine without the platform's folder tree ---------------------------------

class InstallerBareRootTest : public InstallerInstallTest {
protected:
    // PayloadOnly leaves out the system folders that the default layout provides. The fixture's
    // constructor can be reached here because InstallerInstallTest inherits it with a using
    // declaration.
    InstallerBareRootTest() : InstallerInstallTest(RootLayout::PayloadOnly) {}
};

TEST_F(InstallerBareRootTest, MakesTheMissingSystemFoldersAndPutsEveryComponentInPlace)
{
    SKIP_UNLESS_ROOT();
    // Under this umask a folder created with mode 0755 would come out as 0700, so the checks below
    // pass only if the installer sets the modes itself. The umask belongs to the whole process and
    // is put back right after the run, before an assertion can leave the test.
    const mode_t previous = umask(077);
    const InstallerRun result = run("install");
    umask(previous);
    EXPECT_EQ(result.output, "1") << result.log;
    EXPECT_EQ(result.status, 0);
    for (const KZRComponent& component : components())
        expectInstalledAsTheTableSays(component);
    // Root's, readable by everyone, whatever the caller's umask; each one logged.
    for (const char* path : { "/usr", "/usr/lib", "/Library", "/Library/Application Support", "/Library/LaunchDaemons",
             "/Library/LaunchAgents", "/System", "/System/Library", "/System/Library/Extensions" }) {
        const auto info = status(rooted(path));
        ASSERT_TRUE(info && S_ISDIR(info->st_mode)) << path;
        // Compared by number, as the group with id 0 has different names on different systems.
        EXPECT_EQ(info->st_uid, 0u) << path;
        EXPECT_EQ(info->st_gid, 0u) << path;
        EXPECT_EQ(info->st_mode & 07777, 0755u) << path;
        // The newline ends the path. Without it the line for "/Library/LaunchDaemons" would also
        // satisfy the search for "/Library".
        EXPECT_NE(result.log.find("Created folder " + rooted(path) + "\n"), std::string::npos) << path;
    }
    for (const char* path : { "/Library/Application Support/Zerva", "/Library/Application Support/Zerva/Drivestead" }) {
        const auto info = status(rooted(path));
        ASSERT_TRUE(info && S_ISDIR(info->st_mode)) << path;
        EXPECT_EQ(info->st_mode & 07777, 01777u) << path;
        EXPECT_EQ(groupName(*info), kzr::systemGroupName("admin")) << path;
    }
    EXPECT_NE(result.log.find("Created App support folder"), std::string::npos);
}

TEST_F(InstallerBareRootTest, ASecondInstallationCreatesNothingAndLogsNoCreation)
{
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(run("install").output, "1");
    const InstallerRun again = run("install");
    EXPECT_EQ(again.output, "1");
    // The one word covers both "Created folder" and "Created App support folder". The next check
    // makes sure that a folder already there is not reported as an error either.
    EXPECT_EQ(again.log.find("Created"), std::string::npos) << again.log;
    EXPECT_EQ(again.log.find("Couldn't"), std::string::npos) << again.log;
}

struct LinkOnTheWayCase {
    const char* name;
    const char* linked;            // a missing system folder planted as a link to a folder elsewhere
    const char* failedComponent;   // the first component that cannot be put in place
    // False just for /Library, because the support folders lie below it and cannot be made without
    // going through the link.
    bool supportFolderMade;
};

void PrintTo(const LinkOnTheWayCase& value, std::ostream* stream)
{
    *stream << value.name;
}

class InstallerLinkOnTheWayTest : public InstallerBareRootTest, public testing::WithParamInterface<LinkOnTheWayCase> {};

TEST_P(InstallerLinkOnTheWayTest, NothingIsMadeThroughALinkedSystemFolder)
{
    SKIP_UNLESS_ROOT();
    const std::string victim = folder() + "/victim-folder";
    fs::create_directories(victim);
    // Mode 0700 differs from the 0755 and 01777 that the installer gives its folders, so a change
    // of mode made through the link would show.
    fs::permissions(victim, fs::perms::owner_all);
    const std::string linked = rooted(GetParam().linked);
    // Makes the folders above the link and nothing more: "/System" for "/System/Library", while
    // for "/Library" the parent is the private root itself.
    fs::create_directories(fs::path(linked).parent_path());
    fs::create_directory_symlink(victim, linked);

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "0");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.log.find(std::string("Copied ") + GetParam().failedComponent + " : 0"), std::string::npos) << result.log;
    EXPECT_EQ(result.log.find("Created App support folder") != std::string::npos, GetParam().supportFolderMade) << result.log;
    EXPECT_TRUE(fs::is_empty(victim));
    EXPECT_EQ(status(victim)->st_mode & 07777, 0700u);
    // The link must also still be a link: replacing it with a real folder is not an accepted way
    // out.
    EXPECT_TRUE(fs::is_symlink(linked));
}

// Each row names the first component whose path leads through the link. With "/usr/lib" that is
// the very first of the table, and the support folder is still reported as made, so its making
// does not depend on the components.
INSTANTIATE_TEST_SUITE_P(Folders, InstallerLinkOnTheWayTest,
    testing::Values(
        LinkOnTheWayCase { "Library", "/Library", "zerva_kz_service", false },
        LinkOnTheWayCase { "UsrLib", "/usr/lib", "libjmUsbScsi", true },
        LinkOnTheWayCase { "LaunchAgents", "/Library/LaunchAgents", "launcher_agent_plist", true },
        LinkOnTheWayCase { "SystemLibrary", "/System/Library", "oxfordkext", true }),
    [](const testing::TestParamInfo<LinkOnTheWayCase>& info) { return info.param.name; });

// ---- Uninstalling --------------------------------------------------------------------------------

class InstallerUninstallTest : public InstallerFixture {};

TEST_F(InstallerUninstallTest, RemovesEveryComponentAndKeepsTheSupportFolders)
{
    placeAllComponents();
    const InstallerRun result = run("uninstall");
    EXPECT_EQ(result.output, "1");
    EXPECT_EQ(result.status, 0);
    for (const KZRComponent& component : components()) {
        EXPECT_FALSE(status(rooted(component.path))) << component.id;
    }
    EXPECT_TRUE(fs::is_directory(rooted("/Library/Application Support/Zerva/Drivestead")));
    // The count covers the whole table and the places are numbered from 0, so the last of the 9
    // components is logged with 8.
    EXPECT_NE(result.log.find("Count Files : 9"), std::string::npos);
    EXPECT_NE(result.log.find("8 Erased JMicronkext : 1"), std::string::npos);
}

struct LaunchFolderAtUninstallCase {
    const char* name;
    std::vector<std::string> inside;  // files in the launch folder, "sub/name" inside a folder
};

void PrintTo(const LaunchFolderAtUninstallCase& value, std::ostream* stream)
{
    *stream << value.name;
}

class InstallerUninstallLaunchFolderTest : public InstallerUninstallTest,
                                           public testing::WithParamInterface<LaunchFolderAtUninstallCase> {};

// Whatever lies in the launch folder keeps it in place with its contents unchanged, and the
// uninstall still answers "1": a launch folder left behind is no failure.
TEST_P(InstallerUninstallLaunchFolderTest, RemovesTheLaunchFolderOnlyWhenItIsEmpty)
{
    placeAllComponents();
    const std::string launchFolder = rooted("/Library/Application Support/Zerva/Drivestead/.launch");
    fs::create_directories(launchFolder);
    for (const std::string& name : GetParam().inside)
        testing_support::writeFile(launchFolder + "/" + name, "Execute \"kept\"");

    const InstallerRun result = run("uninstall");
    EXPECT_EQ(result.output, "1") << result.log;
    EXPECT_EQ(fs::exists(launchFolder), !GetParam().inside.empty());
    for (const std::string& name : GetParam().inside)
        EXPECT_EQ(testing_support::readFile(launchFolder + "/" + name), "Execute \"kept\"") << name;
}

INSTANTIATE_TEST_SUITE_P(Contents, InstallerUninstallLaunchFolderTest,
    testing::Values(
        LaunchFolderAtUninstallCase { "Empty", {} },
        LaunchFolderAtUninstallCase { "ACommandFile", { "Launcher.abc123" } },
        LaunchFolderAtUninstallCase { "AFolderWithAFile", { "sub/Launcher.abc123" } }),
    [](const testing::TestParamInfo<LaunchFolderAtUninstallCase>& info) { return info.param.name; });

// Starts from a real install rather than from placed files, so the modes and the launch folder are
// those the tool itself has made.
TEST_F(InstallerUninstallTest, LeavesTheSupportFoldersOpenAsAnInstallDoes)
{
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(run("install").output, "1");
    const InstallerRun result = run("uninstall");
    EXPECT_EQ(result.output, "1") << result.log;
    for (const char* path : { "/Library/Application Support/Zerva", "/Library/Application Support/Zerva/Drivestead" }) {
        const auto info = status(rooted(path));
        ASSERT_TRUE(info && S_ISDIR(info->st_mode)) << path;
        EXPECT_EQ(info->st_uid, 0u) << path;
        EXPECT_EQ(info->st_mode & 07777, 01777u) << path;
    }
    EXPECT_FALSE(status(rooted("/Library/Application Support/Zerva/Drivestead/.launch")));

    // A failed uninstall leaves them open as well.
    ASSERT_EQ(run("install").output, "1");
    // Without the first component the next uninstall fails at place 0. The folders must be opened
    // again on that path too, not just after a success.
    fs::remove(rooted(kFirstComponent));
    EXPECT_EQ(run("uninstall").output, "0");
    for (const char* path : { "/Library/Application Support/Zerva", "/Library/Application Support/Zerva/Drivestead" })
        EXPECT_EQ(status(rooted(path))->st_mode & 07777, 01777u) << path;
}

struct SupportFolderModesCase {
    const char* name;
    mode_t outer;  // /Library/Application Support/Zerva before the run
    mode_t inner;  // its Drivestead folder
};

void PrintTo(const SupportFolderModesCase& value, std::ostream* stream)
{
    *stream << value.name;
}

// Covers each combination of open and closed. The two mixed rows matter most: they fail if one
// remembered mode is given back to both folders.
const SupportFolderModesCase kSupportFolderModes[] = {
    { "BothOpen", 01777, 01777 },
    { "BothClosed", 0755, 0755 },
    { "OnlyTheOuterOpen", 01777, 0755 },
    { "OnlyTheInnerOpen", 0755, 01777 },
};

// A named function instead of a lambda, since the uninstall and the install suite both use it with
// the same table.
std::string supportFolderModesCaseName(const testing::TestParamInfo<SupportFolderModesCase>& info)
{
    return info.param.name;
}

// An installation whose support folders have the modes of the case.
class InstallerFolderModesTest : public InstallerFixture, public testing::WithParamInterface<SupportFolderModesCase> {
protected:
    // Places every component and gives each support folder the case's mode; answers the folders
    // with those modes.
    std::vector<std::pair<const char*, mode_t>> installWithTheCasesModes()
    {
        placeAllComponents();
        // The paths are kept as the installer names them, without the private root, so each use
        // has to go through rooted().
        const std::vector<std::pair<const char*, mode_t>> folders
            = { { kzr::kApplicationSupportFolder, GetParam().outer }, { kzr::kDrivesteadFolder, GetParam().inner } };
        // Done after placing the components, when the folders exist, and with chmod because the
        // umask does not affect it. The check is an EXPECT because the ASSERT macros cannot be
        // used in a function that returns a value.
        for (const auto& [path, mode] : folders)
            EXPECT_EQ(chmod(rooted(path).c_str(), mode), 0) << path;
        return folders;
    }
};

// A class of its own, although it adds nothing, so that its tests and their instantiation stay
// apart from those of InstallerInstallFolderModesTest.
class InstallerUninstallFolderModesTest : public InstallerFolderModesTest {};

TEST_P(InstallerUninstallFolderModesTest, GivesEachSupportFolderBackTheModeItHadBefore)
{
    const auto folders = installWithTheCasesModes();
    const InstallerRun result = run("uninstall");
    EXPECT_EQ(result.output, "1") << result.log;
    // An open folder is closed while the uninstall works and open again at its end; one that an
    // administrator had closed stays closed.
    for (const auto& [path, mode] : folders)
        EXPECT_EQ(status(rooted(path))->st_mode & 07777, mode) << path;
}

INSTANTIATE_TEST_SUITE_P(Modes, InstallerUninstallFolderModesTest, testing::ValuesIn(kSupportFolderModes),
                         supportFolderModesCaseName);

// The same for an install over an installation: an open folder is closed while it works and open
// again at its end, one that an administrator had closed stays closed; folders it makes end open
// (InstallerBareRootTest).
class InstallerInstallFolderModesTest : public InstallerFolderModesTest {};

TEST_P(InstallerInstallFolderModesTest, GivesEachSupportFolderBackTheModeItHadBefore)
{
    SKIP_UNLESS_ROOT();
    const auto folders = installWithTheCasesModes();
    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "1") << result.log;
    for (const auto& [path, mode] : folders) {
        const auto info = status(rooted(path));
        ASSERT_TRUE(info) << path;
        EXPECT_EQ(info->st_uid, 0u) << path;
        EXPECT_EQ(info->st_mode & 07777, mode) << path;
    }
    // The launch folder has to be made even where the support folders are closed, so restoring
    // their modes must not come at its expense.
    EXPECT_TRUE(fs::is_directory(rooted("/Library/Application Support/Zerva/Drivestead/.launch")));
}

INSTANTIATE_TEST_SUITE_P(Modes, InstallerInstallFolderModesTest, testing::ValuesIn(kSupportFolderModes),
                         supportFolderModesCaseName);

TEST_F(InstallerUninstallTest, AMissingFirstComponentRemovesNothing)
{
    placeAllComponents();
    fs::remove(rooted(kFirstComponent));
    // The support folders closed, as an administrator may leave them: a failed uninstall opens
    // nothing it did not close.
    for (const char* path : { kzr::kApplicationSupportFolder, kzr::kDrivesteadFolder })
        ASSERT_EQ(chmod(rooted(path).c_str(), 0755), 0) << path;
    // Taken after the library is removed and the folders are closed, so the comparison covers what
    // the uninstall does and not the preparation.
    const std::string before = snapshot();

    const InstallerRun result = run("uninstall");
    EXPECT_EQ(result.output, "0");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_NE(result.log.find("0 Erased libjmUsbScsi : 0"), std::string::npos);
}

TEST_F(InstallerUninstallTest, AMissingMiddleComponentStopsThere)
{
    placeAllComponents();
    fs::remove(rooted(components()[4].path));

    EXPECT_EQ(run("uninstall").output, "0");
    for (size_t index = 0; index < components().size(); ++index)
        if (index != 4) {
            // Places 0 to 3 are already removed and are not put back, while 5 to 8 are still
            // there: the uninstall works forward and stops at the gap.
            EXPECT_EQ(status(rooted(components()[index].path)).has_value(), index > 4) << components()[index].id;
        }
}

TEST_F(InstallerUninstallTest, TheFirmwareUpdaterKeepsTheScsiExtension)
{
    placeAllComponents();
    // The presence of the application's folder is enough; nothing is put into it.
    fs::create_directories(rooted("/Applications/ZervaFirmwareUpdater.app/Contents"));

    const InstallerRun result = run("uninstall");
    EXPECT_EQ(result.output, "1");
    for (const KZRComponent& component : components()) {
        // Just the SCSI extension stays. The answer is still "1", so leaving it out counts as a
        // complete uninstall, and the log does not mention it as erased.
        EXPECT_EQ(status(rooted(component.path)).has_value(), component.id == "zervaScsikext") << component.id;
    }
    EXPECT_EQ(result.log.find("Erased zervaScsikext"), std::string::npos);
}

// ---- Loading and unloading the device service ------------------------------------------------------

struct LaunchctlCase {
    const char* name;
    const char* word;
    // The exit code of the script that stands in for launchctl, not that of the tool.
    int launchctlStatus;
    const char* output;
};

void PrintTo(const LaunchctlCase& value, std::ostream* stream)
{
    *stream << value.name;
}


class InstallerLaunchctlTest : public InstallerFixture, public testing::WithParamInterface<LaunchctlCase> {
protected:
    void SetUp() override
    {
        // Has to come first, since the script is written under the private root that the fixture
        // prepares. The script reads its exit code from launchctl.status when it runs, so a test
        // writes that file before calling run().
        InstallerFixture::SetUp();
        // Records its arguments one a line, chatters on standard output, exits with a chosen code.
        testing_support::writeFile(rooted("/bin/launchctl"),
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "printf '%s\\n' \"$@\" > \"$here/launchctl.arguments\"\n"
            "echo 'launchctl chatter'\n"
            "exit $(cat \"$here/launchctl.status\")\n",
            0755);
    }
    // Each run of the script overwrites the record, so this shows the latest call. If the script
    // has not run there is no such file, and the answer is expected to be empty.
    std::string recorded() const { return testing_support::readFile(rooted("/bin/launchctl.arguments")); }
};

TEST_P(InstallerLaunchctlTest, RunsLaunchctlWithTheServicePropertyList)
{
    SKIP_UNLESS_ROOT();
    testing_support::writeFile(rooted("/bin/launchctl.status"), std::to_string(GetParam().launchctlStatus));
    const InstallerRun result = run(GetParam().word);
    // An exact comparison, so the script's "launchctl chatter" must not reach the tool's standard
    // output.
    EXPECT_EQ(result.output, GetParam().output);
    // The tool's own code is 0 or 1 and does not pass on that of launchctl: in LoadFails the
    // script exits with 3 and the tool with 1.
    EXPECT_EQ(result.status, std::string(GetParam().output) == "1" ? 0 : 1);
    const std::string subcommand = std::string(GetParam().word) == "launchctlinstall" ? "load" : "unload";
    // With one argument a line, equality shows that there were exactly two: the subcommand and the
    // path of the property list under the private root.
    EXPECT_EQ(recorded(), subcommand + "\n" + rooted("/Library/LaunchDaemons/com.zerva.drivestead.service.plist") + "\n");
}

INSTANTIATE_TEST_SUITE_P(Words, InstallerLaunchctlTest,
    testing::Values(
        LaunchctlCase { "LoadSucceeds", "launchctlinstall", 0, "1" },
        LaunchctlCase { "LoadFails", "launchctlinstall", 3, "0" },
        LaunchctlCase { "UnloadSucceeds", "launchctluninstall", 0, "1" },
        LaunchctlCase { "UnloadFails", "launchctluninstall", 1, "0" }),
    [](const testing::TestParamInfo<LaunchctlCase>& info) { return info.param.name; });

// A plain TEST_F on a fixture that takes parameters. It runs once and must not call GetParam(),
// which has no value here.
TEST_F(InstallerLaunchctlTest, AMissingLaunchctlAnswersZero)
{
    SKIP_UNLESS_ROOT();
    fs::remove(rooted("/bin/launchctl"));
    const InstallerRun result = run("launchctlinstall");
    EXPECT_EQ(result.output, "0");
    EXPECT_EQ(result.status, 1);
}

TEST_F(InstallerLaunchctlTest, WithoutRootLaunchctlIsNeverRun)
{
    // The reverse of SKIP_UNLESS_ROOT: the refusal can be seen only by a user who is not root.
    if (geteuid() == 0)
        GTEST_SKIP() << "as root the user id can always be taken";
    // With status 0 the script would succeed if it were started, so the "0" below has to come from
    // the tool itself.
    testing_support::writeFile(rooted("/bin/launchctl.status"), "0");
    for (const char* word : { "launchctlinstall", "launchctluninstall" }) {
        const InstallerRun result = run(word);
        EXPECT_EQ(result.output, "0") << word;
        EXPECT_EQ(result.status, 1) << word;
    }
    // One check after both words is enough, since a run for either of them would have left a
    // record.
    EXPECT_EQ(recorded(), "");
}
