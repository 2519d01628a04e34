/*
 * Loads a property list and accepts it only when its top level is a dictionary, telling a missing
 * file from an unreadable one.
 */
#include "PropertyListFile.h"

#include "FileContent.h"

namespace platform {

PropertyListRead readDictionaryPlist(const std::string& path, PlistPtr& content)
{
    // Set before anything can fail, so every early return leaves the caller an empty dictionary
    // rather than null or old content.
    content = plistNewDictionary();
    bool missing = false;
    const std::optional<std::string> bytes = readFileContent(path, &missing);
    if (!bytes)
        return missing ? PropertyListRead::Missing : PropertyListRead::Unreadable;
    if (bytes->empty())
        return PropertyListRead::Missing;

    PlistPtr root = plistParse(*bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return PropertyListRead::Unreadable;
    content = std::move(root);
    return PropertyListRead::Parsed;
}

PlistPtr readDictionaryPlist(const std::string& path)
{
    PlistPtr content;
    if (readDictionaryPlist(path, content) != PropertyListRead::Parsed)
        return nullptr;
    return content;
}

}  // namespace platform
