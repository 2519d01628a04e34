/*
 * Sets up and inspects the files through which the launcher tests talk to other processes. Replies
 * and the hang switch are written into the temporary folder, where the recording launcher looks
 * for them, and its recorded calls are read back from there. Other helpers build a manager bundle,
 * store the launcher path, and fill the launch folder with recorded, unrecorded or foreign files.
 * The base class empties the sandbox before each test, so tests must prepare replies, paths and
 * bundles after its SetUp has run.
 */
#include "LauncherFixture.h"

#include "launcher/mac/CommandFileRecord.h"
#include "launcher/mac/LauncherClient.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "platform/UniqueFd.h"
#include "tests/support/Sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace launcher_fixture {

namespace {

// The recording launcher picks its folder by the same rule, including the fallback. Both sides
// must agree, or replies would not be found and calls would seem missing.
std::string tmpFolder()
{
    const char* tmp = getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

void copyExecutable(const std::string& from, const std::string& to)
{
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Sets the mode to 0755 outright, so the copy can be run whatever mode the source file had.
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
}

// The entry names of a folder, sorted; empty when it cannot be listed.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error code overloads keep a missing folder from throwing. That matters for folders that
    // exist only after a first launcher run, such as the one with the calls.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The pieces of text that each end with a NUL byte.
std::vector<std::string> nulTerminatedPieces(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // Text after the last NUL is dropped, and two NULs in a row give an empty piece, so empty
    // arguments survive: "a", NUL, NUL gives "a" and "".
    for (size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

std::string agentProgram()
{
    return testing_support::buildFolder() + "/common/launcher/launcher-agent/zerva_ea_launcher_agent";
}

std::string recordingLauncherProgram()
{
    return testing_support::buildFolder() + "/tests/launcherclient/recording_launcher";
}

std::string probeProgram()
{
    return testing_support::buildFolder() + "/tests/launcherclient/launcher_client_probe";
}

std::string installManagerApplication()
{
    const std::string bundle = platform::systemPath("/Applications/Zerva Drivestead.app");
    // Writing the property list first gives the bundle its identity; the two programs are then
    // copied in beside each other under Contents/MacOS.
    testing_support::writeFile(bundle + "/Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>com.zerva.drivestead</string>"
        "<key>CFBundleExecutable</key><string>Zerva Drivestead</string>"
        "</dict></plist>\n");
    copyExecutable(recordingLauncherProgram(), bundledLauncher(bundle));
    copyExecutable(probeProgram(), managerExecutable(bundle));
    return bundle;
}

std::string managerExecutable(const std::string& bundle)
{
    return bundle + "/Contents/MacOS/Zerva Drivestead";
}

std::string bundledLauncher(const std::string& bundle)
{
    return bundle + "/Contents/MacOS/zerva_ea_launcher";
}

void storeLauncherPath(const std::string& path)
{
    platform::PreferenceDomain domain(kManagerBundleIdentifier, platform::PreferenceUser::Current);
    // A failed assertion leaves only this helper, not the calling test, which would go on without
    // a stored path.
    ASSERT_TRUE(domain.setValuePlist(kLauncherPathKey, platform::plistNewString(path).get()));
}

void setLauncherReply(const std::string& bytes)
{
    testing_support::writeFile(tmpFolder() + "/launcher-reply", bytes);
}

void makeLauncherHang()
{
    testing_support::writeFile(tmpFolder() + "/launcher-hang", "");
}

std::vector<std::vector<std::string>> launcherCalls()
{
    std::vector<std::vector<std::string>> calls;
    const std::string folder = tmpFolder() + "/launcher-calls";
    // The file names end in random characters from mkstemp, so sorting them gives a stable listing
    // but not the order of the runs. Tests with several calls must compare without order.
    for (const std::string& name : namesIn(folder))
        calls.push_back(nulTerminatedPieces(testing_support::readFile(folder + "/" + name)));
    return calls;
}

platform::ToolResult run(const std::string& program, const std::vector<std::string>& arguments)
{
    return platform::runTool(program, arguments, platform::ToolErrors::Discarded);
}

std::vector<std::string> launchFolderNames()
{
    return namesIn(launchFolderPath());
}

void makeLaunchFolder()
{
    fs::create_directories(launchFolderPath());
    // The mode that create_directories gives is cut down by the umask, so the full mode is set in
    // a separate step.
    fs::permissions(launchFolderPath(), static_cast<fs::perms>(kLaunchFolderMode));
}

std::string putInLaunchFolder(const std::string& name, const std::string& content, unsigned mode)
{
    const std::string path = launchFolderPath() + "/" + name;
    testing_support::writeFile(path, content, mode);
    return path;
}

void recordInLaunchFolder(const std::string& name)
{
    // The folder is held open and the file looked up relative to it, so the status and the record
    // refer to the same folder.
    const platform::UniqueFd folder(open(launchFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    ASSERT_EQ(fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW), 0) << name;
    RecordedCommandFile file = RecordedCommandFile::written(name, info);
    // The status may name another owner, for instance after plantInLaunchFolder. Overwriting the
    // user makes the record claim the file for the user running the tests in any case.
    file.user = geteuid();
    ASSERT_TRUE(CommandFileRecord::forThisUser().add(folder.get(), file));
}

std::string plantInLaunchFolder(const std::string& name, const std::string& content, uid_t owner)
{
    const std::string path = launchFolderPath() + "/" + name;
    testing_support::writeFile(path, content);
    // The number serves as both user and group. Giving a file to another user normally needs root
    // rights; a refusal is reported as a failure, yet the path is still returned.
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    return path;
}

std::vector<std::string> trickyArguments()
{
    const std::string markers = tmpFolder() + "/markers";
    // The folder must exist beforehand: a touch into a missing folder would fail, and a shell that
    // did run an argument would leave no trace.
    fs::create_directories(markers);
    // Several entries break out of naive quoting. Put between single quotes, the sixth one closes
    // the quote at once, runs touch, and reopens a quote around the path; the one with the double
    // quotes does the same to double quoting. The dollar and backtick forms run even inside double
    // quotes. The empty entries, one of them first, show whether positions are kept.
    return {
        "",
        "say \"hello\"",
        "C:\\folder\\",
        "\\\"",
        "it's",
        "'; touch '" + markers + "/single-quote",
        "$(touch " + markers + "/dollar)",
        "$HOME ${PATH}",
        "`touch " + markers + "/backtick`",
        "\"; touch " + markers + "/double-quote; \"",
        "  two  blanks  ",
        "first line\nsecond line\n",
        "Grüße, 東京 🚀",
        "",
        "trailing backslash \\",
    };
}

std::vector<std::string> markersCreated()
{
    return namesIn(tmpFolder() + "/markers");
}

std::vector<std::string> probeLines(const std::string& output)
{
    return nulTerminatedPieces(output);
}

void LauncherTest::SetUp()
{
    const Sandbox& sandbox = Sandbox::current();
    // Only the contents go, the folders themselves stay. Emptying the temporary folder also clears
    // the reply, the hang switch, the recorded calls and the markers of the test before.
    for (const std::string& folder : { sandbox.root(), sandbox.home() + "/Library/Preferences", tmpFolder() }) {
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
            fs::remove_all(entry->path());
    }
    std::error_code ignored;
    // The record of written command files is removed by its own path, so that entries from an
    // earlier test cannot vouch for files of this one.
    fs::remove(CommandFileRecord::userRecordPath(), ignored);
    // Comes after the wiping, which could otherwise take the folder away again.
    makeLaunchFolder();
}

}  // namespace launcher_fixture
