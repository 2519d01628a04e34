/*
 * Gives each installer test a throwaway system root and its own copy of the built bundle, then
 * runs the tool from that copy as a child process. SetUp fixes the paths that the other members
 * build on, so it has to succeed first. The root travels in ZERVA_ROOT, which belongs to the whole
 * process and is inherited by the child, so two cases cannot overlap in one process.
 */
#include "InstallerFixture.h"

#include "tests/support/Fork.h"
#include "tests/support/Sandbox.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::atomic<int> gCaseNumber { 0 };

}  // namespace

void InstallerFixture::SetUp()
{
    // The process id separates test processes running at once; the counter separates cases within
    // one process.
    mFolder = Sandbox::current().folder() + "/installer-case-" + std::to_string(getpid()) + "-"
        + std::to_string(++gCaseNumber);
    mRoot = mFolder + "/root";
    if (mLayout == RootLayout::PlatformFolders) {
        for (const char* path : { "/usr/lib", "/Library/LaunchDaemons", "/Library/LaunchAgents",
                 "/Library/Application Support", "/System/Library/Extensions", "/Applications", "/bin" })
            fs::create_directories(mRoot + path);
        mBundle = mFolder + "/Zerva Drivestead.app";
    } else {
        fs::create_directories(mRoot + "/Applications");
        mBundle = mRoot + "/Applications/Zerva Drivestead.app";
    }
    const std::string built = testing_support::buildFolder() + "/payload/Zerva Drivestead.app";
    ASSERT_TRUE(fs::exists(built + "/Contents/Resources/Installation/zerva_kz_installer"))
        << "the payload is not built: " << built;
    // Links inside the bundle are copied as links, not as the items they point to.
    fs::copy(built, bundle(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    setenv("ZERVA_ROOT", mRoot.c_str(), 1);
}

void InstallerFixture::TearDown()
{
    setenv("ZERVA_ROOT", Sandbox::current().root().c_str(), 1);
    // The error code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(mFolder, ignored);
}

// Only the last path element counts, as the payload is flat: "/Library/LaunchAgents/a.plist" gives
// payload() + "/a.plist".
std::string InstallerFixture::payloadItem(const std::string& fixedPath) const
{
    return payload() + "/" + fs::path(fixedPath).filename().string();
}

InstallerRun InstallerFixture::run(const std::vector<std::string>& arguments,
    const std::optional<std::string>& argv0) const
{
    const std::string outputPath = mFolder + "/tool.out";
    const std::string logPath = mFolder + "/tool.err";
    std::vector<std::string> words;
    words.push_back(argv0.value_or(tool()));
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of words, which must not change or grow from here on.
    // All of it is built before the fork, so the child allocates nothing.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string program = tool();

    // The child only opens, duplicates and execs: the tool may run beside threads of the test.
    const pid_t child = testing_support::forkToExec();
    // The child leaves with _exit, so it runs none of the test's exit handlers: 126 means an
    // output file did not open, 127 that the exec failed.
    if (child == 0) {
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || log < 0)
            _exit(126);
        dup2(output, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    InstallerRun result;
    int waitStatus = 0;
    // A failed fork or a tool killed by a signal leaves status at its initial -1.
    if (child > 0 && waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
        result.status = WEXITSTATUS(waitStatus);
    result.output = testing_support::readFile(outputPath);
    result.log = testing_support::readFile(logPath);
    return result;
}

void InstallerFixture::placeAllComponents() const
{
    fs::create_directories(rooted("/Library/Application Support/Zerva/Drivestead"));
    for (const KZRComponent& component : components())
        fs::copy(payloadItem(component.path), rooted(component.path),
            fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::string InstallerFixture::snapshot() const
{
    std::vector<std::string> lines;
    for (auto entry = fs::recursive_directory_iterator(mRoot); entry != fs::recursive_directory_iterator(); ++entry) {
        const auto info = status(entry->path().string());
        std::ostringstream line;
        // The octal setting lasts for the whole line, so the size below is octal too: a file of
        // mode 0644 with 8 bytes ends in "100644 10".
        line << entry->path().string().substr(mRoot.size()) << " " << std::oct << (info ? info->st_mode : 0);
        if (entry->is_regular_file() && !entry->is_symlink())
            line << " " << testing_support::readFile(entry->path().string()).size();
        lines.push_back(line.str());
    }
    // Directory iteration has no fixed order; sorting makes two snapshots comparable as text.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

const std::vector<KZRComponent>& InstallerFixture::components()
{
    static const std::vector<KZRComponent> table = KZRInstallation::sharedInstaller().filesList();
    return table;
}

// Describes a link itself, even a dangling one. Any lstat failure, not just a missing item, gives
// nullopt.
std::optional<struct stat> InstallerFixture::status(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

void writeBundleVersion(const std::string& bundlePath, const std::optional<std::string>& version)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                       "\t<key>CFBundleIdentifier</key>\n\t<string>com.Zerva.ScsiType00</string>\n";
    // Without a version the key is left out entirely; a given one is inserted without XML
    // escaping.
    if (version)
        text += "\t<key>CFBundleVersion</key>\n\t<string>" + *version + "</string>\n";
    text += "</dict>\n</plist>\n";
    testing_support::writeFile(bundlePath + "/Contents/Info.plist", text);
}
