/*
 * Prepares a root for the diskutil program and reads back what it did. install() puts the program
 * in place, writeFixture() leaves a property list that the program reads at its next call, and
 * recordedCalls() parses the log it appends to. The two sides share nothing but these files, so a
 * fixture can be changed between two runs.
 */
#include "DiskutilStandIn.h"

#include "platform/PlistPtr.h"
#include "platform/SystemRoot.h"


#include <filesystem>
#include <fstream>

namespace diskutil_standin {

bool install(const std::string& root)
{
    const std::string target = root + "/usr/sbin/diskutil";
    std::error_code error;
    if (!platform::makeFolders(root + "/usr/sbin", 0755))
        return false;
    // Overwriting lets a test install again over an earlier copy.
    std::filesystem::copy_file(ZERVA_DISKUTIL_STANDIN, target, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return false;
    std::filesystem::permissions(target, std::filesystem::perms(0755), error);
    return !error;
}

std::vector<std::vector<std::string>> recordedCalls(const std::string& root)
{
    std::vector<std::vector<std::string>> calls;
    // Before the first call there is no log; the stream then fails at once and the list stays
    // empty.
    std::ifstream in(callsPath(root));
    for (std::string line; std::getline(in, line);)
        calls.push_back(parseCallLine(line));
    return calls;
}

bool writeFixture(const std::string& root, bool unmountBusy, const std::vector<VerbAnswer>& answers)
{
    const platform::PlistPtr content = platform::plistNewDictionary();
    platform::plistDictSet(content.get(), "UnmountBusy", platform::plistNewBool(unmountBusy));
    platform::PlistPtr verbs = platform::plistNewDictionary();
    for (const VerbAnswer& answer : answers) {
        platform::PlistPtr entry = platform::plistNewDictionary();
        platform::plistDictSet(entry.get(), "Output", platform::plistNewString(answer.output));
        platform::plistDictSet(entry.get(), "Status", platform::plistNewInteger(answer.status));
        platform::plistDictSet(verbs.get(), answer.verb, std::move(entry));
    }
    platform::plistDictSet(content.get(), "Verbs", std::move(verbs));
    const std::string path = fixturePath(root);
    if (!platform::makeFolders(path.substr(0, path.find_last_of('/')), 0755))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << platform::plistXml(content.get());
    // Flushing brings a late write error to light; a file that could not be opened also ends as
    // false here.
    return static_cast<bool>(out.flush());
}

}  // namespace diskutil_standin
