/*
 * Opens a file and lets readAll collect it without a size limit.
 */
#include "FileContent.h"

#include "DescriptorIO.h"
#include "UniqueFd.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {

std::optional<std::string> readFileContent(const std::string& path, bool* missing)
{
    if (missing)
        *missing = false;
    // A folder can be opened here too; readAll then fails on it and missing stays false.
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (missing)
            *missing = errno == ENOENT;
        return std::nullopt;
    }
    return readAll(fd.get());
}

}  // namespace platform
