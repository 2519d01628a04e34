#include "DiskutilStandIn.h"

#include "SystemRoot.h"

#include <plist/plist++.h>

#include <filesystem>
#include <fstream>

namespace diskutil_standin {

bool install(const std::string& root)
{
    const std::string target = root + "/usr/sbin/diskutil";
    std::error_code error;
    if (!platform::makeFolders(root + "/usr/sbin", 0755))
        return false;
    std::filesystem::copy_file(ZERVA_DISKUTIL_STANDIN, target, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return false;
    std::filesystem::permissions(target, std::filesystem::perms(0755), error);
    return !error;
}

std::vector<std::vector<std::string>> recordedCalls(const std::string& root)
{
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(callsPath(root));
    for (std::string line; std::getline(in, line);)
        calls.push_back(parseCallLine(line));
    return calls;
}

bool writeFixture(const std::string& root, bool unmountBusy, const std::vector<VerbAnswer>& answers)
{
    PList::Dictionary content;
    content.Set("UnmountBusy", PList::Boolean(unmountBusy));
    PList::Dictionary verbs;
    for (const VerbAnswer& answer : answers) {
        PList::Dictionary entry;
        entry.Set("Output", PList::String(answer.output));
        entry.Set("Status", PList::Integer(static_cast<int64_t>(answer.status)));
        verbs.Set(answer.verb, entry);
    }
    content.Set("Verbs", verbs);
    const std::string path = fixturePath(root);
    if (!platform::makeFolders(path.substr(0, path.find_last_of('/')), 0755))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content.ToXml();
    return static_cast<bool>(out.flush());
}

}  // namespace diskutil_standin
