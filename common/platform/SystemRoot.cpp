/*
 * Builds the paths to use on this machine from two environment variables, with the password entry
 * as fallback for the home folder. Nothing is cached, so a changed variable shows at the next
 * call. Folder results lose their trailing slashes, which lets systemPath and homePath join the
 * rest directly.
 */
#include "SystemRoot.h"

#include "Accounts.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

std::string environmentValue(const char* name)
{
    const char* value = secure_getenv(name);
    return value ? std::string(value) : std::string();
}

std::string withoutTrailingSlashes(std::string path)
{
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string systemRoot()
{
    return systemRootFromValue(environmentValue("ZERVA_ROOT"));
}

std::string systemRootFromValue(std::string_view value)
{
    return withoutTrailingSlashes(std::string(value));
}

std::string systemPath(std::string_view absolutePath)
{
    if (absolutePath.empty() || absolutePath.front() != '/')
        return std::string(absolutePath);
    return systemRoot() + std::string(absolutePath);
}

std::string homeFolder()
{
    std::string home = environmentValue("HOME");
    if (!home.empty())
        return withoutTrailingSlashes(home);
    if (const auto entry = homeFolderOf(getuid()))
        return withoutTrailingSlashes(*entry);
    return std::string();
}

std::string homePath(std::string_view relativePath)
{
    return homeFolder() + "/" + std::string(relativePath);
}

bool makeFolders(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const auto slash = path.find_last_of('/');
    // Parents come first: for "/a/b/c" the recursion climbs until stat finds something, then
    // creates each level on the way back.
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), mode))
        return false;
    // EEXIST covers another process creating the folder after the stat above; the second stat
    // rejects a plain file there.
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return false;
}

}  // namespace platform
