#pragma once

#include <string>

// A private HOME and system root for one test process.
//
// The test mains create one before any test runs: HOME is <sandbox>/home, ZERVA_ROOT is
// <sandbox>/root, TMPDIR is <sandbox>/tmp. The folder is removed when the process ends.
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

// Helpers every test may use.
namespace testing_support {

// Writes text to path, creating parent folders; the file gets mode.
void writeFile(const std::string& path, const std::string& text, unsigned mode = 0644);
// The whole content of path; empty when missing.
std::string readFile(const std::string& path);
// The build folder (ZERVA_BUILD_DIR, set by CTest), where tests find the programs they run.
std::string buildFolder();

}  // namespace testing_support
