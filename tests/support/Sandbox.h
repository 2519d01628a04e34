#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A private HOME and system root for one test process.
//
// The test mains create one before any test runs: HOME is <sandbox>/home, ZERVA_ROOT is
// <sandbox>/root, TMPDIR is <sandbox>/tmp. The sandbox lies in the temporary folder when that has
// a short path, else in /tmp, so that socket paths under the root stay short. The folder is
// removed when the process ends.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& folder() const { return mFolder; }
    std::string home() const { return mFolder + "/home"; }
    std::string root() const { return mFolder + "/root"; }

    // The sandbox of this process.
    static Sandbox& current();

private:
    std::string mFolder;
};

// A HOME and system root of one test case's own, in the process's sandbox (the root's path no
// longer than the sandbox's, so socket paths stay short), for the life of the object: cases of
// one process then share no file. The earlier HOME and ZERVA_ROOT come back after, and the
// case's folders are removed. Throws std::runtime_error when the folders cannot be made.
class CaseSandbox {
public:
    CaseSandbox();
    ~CaseSandbox();
    CaseSandbox(const CaseSandbox&) = delete;
    CaseSandbox& operator=(const CaseSandbox&) = delete;

    const std::string& home() const { return mHome; }
    const std::string& root() const { return mRoot; }

private:
    std::string mHome;
    std::string mRoot;
    std::string mEarlierHome;
    std::string mEarlierRoot;
};

// ZERVA_ROOT pointed at a new folder of the sandbox whose path is exactly length bytes long, for
// the life of the object; the earlier value comes back after. A path longer than the system takes
// (PATH_MAX) is only named, not made. Throws std::runtime_error when the folder cannot be made.
class LongSystemRoot {
public:
    explicit LongSystemRoot(std::size_t length);
    ~LongSystemRoot();
    LongSystemRoot(const LongSystemRoot&) = delete;
    LongSystemRoot& operator=(const LongSystemRoot&) = delete;

    const std::string& path() const { return mPath; }

private:
    std::string mPath;
    std::string mEarlierRoot;
};

// Helpers every test may use.
namespace testing_support {

// Writes text to path, creating parent folders; the file gets mode.
void writeFile(const std::string& path, const std::string& text, unsigned mode = 0644);
// The whole content of path; empty when missing.
std::string readFile(const std::string& path);
// How many lines of text hold piece.
int linesWith(const std::string& text, const std::string& piece);
// True while the process exists and is no zombie (ended, waiting for its parent to reap it).
bool isProcessAlive(int processId);
// The build folder (ZERVA_BUILD_DIR, set by CTest), where tests find the programs they run.
std::string buildFolder();
// Creates a folder whose path is start followed by more names up to exactly length bytes, and
// answers its path. Throws std::runtime_error when start is not shorter or it cannot be made.
std::string makeFolderOfLength(const std::string& start, std::size_t length);
// Where sandboxes are made: temporaryFolder when its path is short, else "/tmp".
std::string sandboxParent(const std::string& temporaryFolder);
// The paths of the entries of folder whose names start with prefix (what was renamed aside
// beside a place, for instance), in no particular order.
std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix);
// Makes the system root's ports folder ("/var/run/zerva") as the first program to use it leaves
// it: root's, open to every user (01777). False when it could not be made so.
bool makeOpenPortsFolder();

}  // namespace testing_support
