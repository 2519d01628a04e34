#pragma once

#include "installer/KZRInstallation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

// Skips the current test unless it runs as root (owners and groups can then be given away).
#define SKIP_UNLESS_ROOT()                                                   \
    do {                                                                     \
        if (geteuid() != 0)                                                  \
            GTEST_SKIP() << "needs root to give files to root and its groups"; \
    } while (0)

// One outcome of the installer tool.
struct InstallerRun {
    int status = -1;      // exit code
    std::string output;   // standard output
    std::string log;      // standard error
};

// A private system root with the platform's folders, and a copy of the built manager bundle with
// its installation payload; ZERVA_ROOT points at the root while the test runs. The tool under
// test is the copy inside that bundle, so it finds its payload from its own location.
class InstallerFixture : public testing::Test {
protected:
    // What the root holds besides the bundle: the platform's folders, or nothing (a machine
    // without that folder tree, where the bundle lies in the root's /Applications).
    enum class RootLayout { PlatformFolders, PayloadOnly };

    InstallerFixture() = default;
    explicit InstallerFixture(RootLayout layout) : mLayout(layout) {}

    void SetUp() override;
    void TearDown() override;

    const std::string& folder() const { return mFolder; }
    const std::string& root() const { return mRoot; }
    std::string rooted(const std::string& fixedPath) const { return mRoot + fixedPath; }
    const std::string& bundle() const { return mBundle; }
    std::string payload() const { return bundle() + "/Contents/Resources/Installation"; }
    std::string tool() const { return payload() + "/zerva_kz_installer"; }
    std::string payloadItem(const std::string& fixedPath) const;

    // Runs the tool with these arguments (argv[1] on); argv0 replaces argv[0] when given.
    InstallerRun run(const std::vector<std::string>& arguments,
        const std::optional<std::string>& argv0 = std::nullopt) const;
    InstallerRun run(const std::string& word) const { return run(std::vector<std::string> { word }); }

    // Copies every payload item to its place, keeping the current user as owner (no root needed).
    void placeAllComponents() const;
    // Every item below the root, as "path mode" lines, to compare states before and after.
    std::string snapshot() const;

    static const std::vector<KZRComponent>& components();
    static std::optional<struct stat> status(const std::string& path);

private:
    RootLayout mLayout = RootLayout::PlatformFolders;
    std::string mFolder;
    std::string mRoot;
    std::string mBundle;
};

// Helpers for kernel extension fixtures.
void writeBundleVersion(const std::string& bundlePath, const std::optional<std::string>& version);
