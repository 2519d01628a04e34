/*
 * Gives a test process private folders and points HOME, ZERVA_ROOT and TMPDIR at them, with file
 * and process helpers beside. One Sandbox must exist first, since the objects for a single case or
 * a long root build their paths below Sandbox::current(). Those objects remember the earlier
 * variables and put them back when they go, so nested ones must end in reverse order.
 */
#include "Sandbox.h"

#include "platform/SystemRoot.h"

#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
Sandbox* gCurrent = nullptr;
// Room for "/zerva-test-XXXXXX/root" and the longest socket path below it within a socket address.
constexpr std::size_t kLongestSandboxParent = 20;
}

Sandbox::Sandbox()
{
    std::error_code noTemporaryFolder;
    // Read before TMPDIR is changed below. An error becomes an empty string, for which
    // sandboxParent answers "/tmp".
    const auto temporary = std::filesystem::temp_directory_path(noTemporaryFolder);
    std::string pattern = testing_support::sandboxParent(noTemporaryFolder ? std::string() : temporary.string()) + "/zerva-test-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern then holds the path of the new folder, open
    // to its owner only.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the test sandbox");
    mFolder = pattern;
    platform::makeFolders(home() + "/Library/Logs", 0700);
    platform::makeFolders(home() + "/Library/Preferences", 0700);
    platform::makeFolders(root(), 0755);
    platform::makeFolders(mFolder + "/tmp", 0700);
    setenv("HOME", home().c_str(), 1);
    setenv("ZERVA_ROOT", root().c_str(), 1);
    setenv("TMPDIR", (mFolder + "/tmp").c_str(), 1);
    // Set last, so current() does not hand out a sandbox whose construction failed.
    gCurrent = this;
}

Sandbox::~Sandbox()
{
    if (gCurrent == this)
        gCurrent = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
}

Sandbox& Sandbox::current()
{
    if (!gCurrent)
        throw std::logic_error("no test sandbox");
    return *gCurrent;
}

CaseSandbox::CaseSandbox()
    : mEarlierHome(getenv("HOME") ? getenv("HOME") : "")
    , mEarlierRoot(getenv("ZERVA_ROOT") ? getenv("ZERVA_ROOT") : "")
{
    // The counter never goes back, so a later case does not meet an earlier one's folders: the
    // first gets "h1" and "r1", the second "h2" and "r2".
    static int cases = 0;
    const std::string number = std::to_string(++cases);
    mHome = Sandbox::current().folder() + "/h" + number;
    mRoot = Sandbox::current().folder() + "/r" + number;
    if (!platform::makeFolders(mHome + "/Library/Logs", 0700) || !platform::makeFolders(mHome + "/Library/Preferences", 0700)
        || !platform::makeFolders(mRoot, 0755))
        throw std::runtime_error("cannot create the case's folders");
    setenv("HOME", mHome.c_str(), 1);
    setenv("ZERVA_ROOT", mRoot.c_str(), 1);
}

CaseSandbox::~CaseSandbox()
{
    setenv("HOME", mEarlierHome.c_str(), 1);
    setenv("ZERVA_ROOT", mEarlierRoot.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(mHome, ignored);
    std::filesystem::remove_all(mRoot, ignored);
}

LongSystemRoot::LongSystemRoot(std::size_t length)
    : mEarlierRoot(getenv("ZERVA_ROOT") ? getenv("ZERVA_ROOT") : "")
{
    const std::string start = Sandbox::current().folder() + "/long-root-";
    // PATH_MAX counts the closing null byte, so a path of exactly that length is already too long
    // to create. A length that start already fills goes to makeFolderOfLength, which throws before
    // ZERVA_ROOT is touched.
    if (length >= PATH_MAX && length > start.size())
        mPath = start + std::string(length - start.size(), 'r');
    else
        mPath = testing_support::makeFolderOfLength(start, length);
    setenv("ZERVA_ROOT", mPath.c_str(), 1);
}

LongSystemRoot::~LongSystemRoot()
{
    setenv("ZERVA_ROOT", mEarlierRoot.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

namespace testing_support {

bool isProcessAlive(int processId)
{
    if (processId <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // The state follows the program's name, which is in parentheses and may hold any character.
    const auto nameEnd = text.rfind(')');
    // The state letter stands two bytes after the last parenthesis: in "42 (a) b) S 1" the search
    // from the end skips the one inside the name and finds S. Z is a zombie and X a dead process.
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] != 'Z' && text[nameEnd + 2] != 'X';
}

std::string makeFolderOfLength(const std::string& start, std::size_t length)
{
    std::string path = start;
    // At least one byte must be added, so an equal length is refused too.
    if (path.size() >= length)
        throw std::runtime_error(start + " is longer than the folder asked for");
    // Names of at most 200 bytes, below the file system's limit for one name.
    for (std::size_t name = 0; path.size() < length; ++name)
        path += (name % 200 == 199 && path.size() + 1 < length) ? '/' : 'r';
    if (!platform::makeFolders(path, 0755))
        throw std::runtime_error("cannot create " + path);
    return path;
}

std::string sandboxParent(const std::string& temporaryFolder)
{
    std::string folder = temporaryFolder;
    // Trailing slashes do not count towards the length, and "/" itself stays: "/tmp//" becomes
    // "/tmp". A path of 20 bytes is kept, one of 21 gives way to "/tmp".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() || folder.size() > kLongestSandboxParent ? std::string("/tmp") : folder;
}

void writeFile(const std::string& path, const std::string& text, unsigned mode)
{
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Set after the text is written and the stream closed, so a read-only mode does not hinder the
    // writing and the umask does not alter the result.
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // For an empty or missing file this inserts nothing and only marks the stream as failed; str()
    // still answers an empty string.
    text << file.rdbuf();
    return text.str();
}

int linesWith(const std::string& text, const std::string& piece)
{
    std::istringstream lines(text);
    int found = 0;
    for (std::string line; std::getline(lines, line);)
        found += line.find(piece) != std::string::npos ? 1 : 0;
    return found;
}

std::string buildFolder()
{
    const char* folder = getenv("ZERVA_BUILD_DIR");
    // The environment wins over the folder fixed at compile time.
    return folder ? folder : ZERVA_DEFAULT_BUILD_DIR;
}

std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> found;
    // Throws when folder cannot be opened, rather than answering an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path().string());
    }
    return found;
}

bool makeOpenPortsFolder()
{
    const std::string folder = platform::systemPath("/var/run/zerva");
    // chmod sets the full mode whatever the umask is. The sticky bit keeps ordinary users from
    // removing or renaming each other's entries.
    return platform::makeFolders(folder, 0755) && chmod(folder.c_str(), 01777) == 0;
}

}  // namespace testing_support
