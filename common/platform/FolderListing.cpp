#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::optional<std::vector<std::string>> listFolder(int folderFd)
{
    const int listFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return std::nullopt;
    DIR* folder = fdopendir(listFd);
    if (!folder) {
        close(listFd);
        return std::nullopt;
    }
    // The copy shares its read position with folderFd: start from the top whatever read before.
    rewinddir(folder);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const bool failed = errno != 0;
    closedir(folder);
    if (failed)
        return std::nullopt;
    return names;
}

}  // namespace platform
