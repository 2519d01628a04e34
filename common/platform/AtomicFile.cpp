/*
 * Replaces a file in one step by writing a temporary file beside it, where a rename stays within
 * the folder, so readers see the old content or the new.
 */
#include "AtomicFile.h"

#include "DescriptorIO.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, FileSync sync)
{
    std::string temporaryPath = path + ".XXXXXX";
    const int fd = mkstemp(temporaryPath.data());
    if (fd < 0)
        return false;
    bool written = writeAll(fd, bytes);
    // mkstemp creates the file with mode 0600; fchmod sets the wanted mode regardless of the
    // umask.
    written = written && fchmod(fd, static_cast<mode_t>(mode)) == 0 && (sync == FileSync::Unsynced || fsync(fd) == 0);
    // close stands first so that it runs even after a failed write.
    written = close(fd) == 0 && written;
    if (!written || rename(temporaryPath.c_str(), path.c_str()) != 0) {
        unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
