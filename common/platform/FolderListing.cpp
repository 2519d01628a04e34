/*
 * Walks an open folder's entries through a duplicate descriptor; listFolder is the same walk with
 * a visitor that collects the names.
 */
#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool visitFolder(int folderFd, const std::function<void(const char* name)>& visit)
{
    // closedir closes the descriptor its stream was made from, so the stream gets a copy and the
    // caller's stays open.
    const int listFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return false;
    DIR* folder = fdopendir(listFd);
    if (!folder) {
        // Only a successful fdopendir takes the copy over; here it is still ours to close.
        close(listFd);
        return false;
    }
    // The copy shares its read position with folderFd: start from the top whatever read before.
    rewinddir(folder);
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared each round because visit may have changed it.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            visit(entry->d_name);
    }
    // Taken before closedir, which may set errno itself.
    const bool failed = errno != 0;
    closedir(folder);
    return !failed;
}

std::optional<std::vector<std::string>> listFolder(int folderFd)
{
    std::vector<std::string> names;
    if (!visitFolder(folderFd, [&names](const char* name) { names.emplace_back(name); }))
        return std::nullopt;
    return names;
}

}  // namespace platform
