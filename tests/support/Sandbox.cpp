#include "Sandbox.h"

#include "SystemRoot.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
Sandbox* gCurrent = nullptr;
}

Sandbox::Sandbox()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zerva-test-XXXXXX").string();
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

namespace testing_support {

void writeFile(const std::string& path, const std::string& text, unsigned mode)
{
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string buildFolder()
{
    const char* folder = getenv("ZERVA_BUILD_DIR");
    return folder ? folder : ZERVA_DEFAULT_BUILD_DIR;
}

}  // namespace testing_support
