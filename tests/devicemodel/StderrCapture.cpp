/*
 * Points the standard error descriptor itself at a temporary file, so writes that bypass stdio are
 * caught too, and restores the saved descriptor at the end.
 */
#include "StderrCapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = folder + "/stderr-XXXXXX";
    mFile = mkstemp(pattern.data());
    // The open descriptor keeps the file usable without its name, so nothing is left behind even
    // after a crash.
    unlink(pattern.c_str());
    fflush(stderr);
    mSaved = dup(STDERR_FILENO);
    dup2(mFile, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    fflush(stderr);
    dup2(mSaved, STDERR_FILENO);
    close(mSaved);
    close(mFile);
}

std::string StderrCapture::text()
{
    fflush(stderr);
    std::string content;
    char buffer[4096];
    for (off_t offset = 0;;) {
        // pread leaves the file offset alone; the redirected standard error shares it and writes
        // there.
        const ssize_t got = pread(mFile, buffer, sizeof buffer, offset);
        if (got <= 0)
            break;
        content.append(buffer, size_t(got));
        offset += got;
    }
    return content;
}
