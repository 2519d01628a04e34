/*
 * Remembers on disk, for one user, which command files were already taken, so that a file that
 * stays in the folder is not run again. A claim reads the whole set, adds one identity and writes
 * the set back; forgetting reads it and writes back what is recent enough. Both hold the same lock
 * file from the read to the write, otherwise two agents of one user could each miss the other's
 * claim.
 */
#include "RanCommandFiles.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "platform/AtomicFile.h"
#include "platform/FileContent.h"
#include "platform/FileLock.h"
#include "platform/StrictInteger.h"
#include "platform/SystemRoot.h"

#include <unistd.h>

#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kRecordsPath = "Library/Application Support/Zerva/Drivestead/LaunchAgentRanFiles";

using Records = std::set<CommandFileIdentity>;

// The words of one line, split at blanks.
std::vector<std::string_view> wordsOf(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t start = line.find_first_not_of(' ');
    while (start != std::string_view::npos) {
        const size_t end = line.find(' ', start);
        words.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // Runs of blanks give no empty words, and a blank at the end stops the loop: "5  17 "
        // gives "5" and "17".
        start = end == std::string_view::npos ? end : line.find_first_not_of(' ', end);
    }
    return words;
}

// One record, "device inode seconds nanoseconds"; none for any other line.
std::optional<CommandFileIdentity> parseRecord(std::string_view line)
{
    const auto words = wordsOf(line);
    if (words.size() != 4)
        return std::nullopt;
    const auto device = platform::parseStrictInteger<dev_t>(words[0]);
    const auto inode = platform::parseStrictInteger<ino_t>(words[1]);
    const auto seconds = platform::parseStrictInteger<long long>(words[2]);
    const auto nanoseconds = platform::parseStrictInteger<long>(words[3]);
    if (!device || !inode || !seconds || !nanoseconds)
        return std::nullopt;
    return CommandFileIdentity { *device, *inode, *seconds, *nanoseconds };
}

std::string recordsText(const Records& records)
{
    std::ostringstream text;
    // The field order must stay the one parseRecord reads, or every stored claim is dropped as no
    // record.
    for (const CommandFileIdentity& file : records)
        text << file.device << ' ' << file.inode << ' ' << file.modifiedSeconds << ' ' << file.modifiedNanoseconds << '\n';
    return text.str();
}

// The records in the file at path: empty when it is missing, none when it cannot be read. A line
// that is no record is dropped with a log line.
std::optional<Records> readRecords(const std::string& path)
{
    bool missing = false;
    const std::optional<std::string> text = platform::readFileContent(path, &missing);
    if (!text) {
        // A missing file means no claims yet; any other failure answers none, so that callers do
        // not mistake lost claims for an empty set.
        if (missing)
            return Records();
        ZVLog("Cannot read the launch agent's records %s", path.c_str());
        return std::nullopt;
    }
    Records records;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        if (const auto record = parseRecord(line))
            records.insert(*record);
        else
            ZVLog("Dropped a line that is no record from %s", path.c_str());
    }
    return records;
}

bool writeRecords(const std::string& path, const Records& records)
{
    if (platform::writeFileAtomically(path, recordsText(records), 0600))
        return true;
    ZVLog("Cannot write the launch agent's records %s", path.c_str());
    return false;
}

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('/'));
}

}  // namespace

// The modification time is part of the identity, so a new file that reuses an inode number counts
// as another file, while a change of mode alone leaves the identity as it was.
CommandFileIdentity commandFileIdentity(const struct stat& status)
{
    return { status.st_dev, status.st_ino, static_cast<long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec };
}

std::string RanCommandFiles::pathForCurrentUser()
{
    return platform::homePath(kRecordsPath);
}

// Answers true only once the new claim is written; take runs nothing on false, so a failure here
// holds a file back rather than running it twice.
bool RanCommandFiles::claim(const CommandFileIdentity& file)
{
    if (!platform::makeFolders(folderOf(mPath), 0700)) {
        ZVLog("Cannot make the folder of the launch agent's records %s", mPath.c_str());
        return false;
    }
    const platform::ExclusiveFileLock lock(mPath + ".lock");
    if (!lock.held())
        return false;  // the lock said why
    std::optional<Records> records = readRecords(mPath);
    // An insert that adds nothing means the file was claimed before.
    if (!records || !records->insert(file).second)
        return false;
    return writeRecords(mPath, *records);
}

void RanCommandFiles::forgetModifiedBefore(long long seconds)
{
    if (access(mPath.c_str(), F_OK) != 0)
        return;
    const platform::ExclusiveFileLock lock(mPath + ".lock");
    if (!lock.held())
        return;
    const std::optional<Records> records = readRecords(mPath);
    if (!records)
        return;
    Records kept;
    for (const CommandFileIdentity& file : *records) {
        // The same boundary as in LaunchFolderFiles::handle: with a cutoff of 1000, a file of
        // root's modified at 999 is passed over there and its claim goes here, while one at 1000
        // keeps its claim.
        if (file.modifiedSeconds >= seconds)
            kept.insert(file);
    }
    // Unchanged claims cost no write.
    if (kept != *records)
        writeRecords(mPath, kept);
}
