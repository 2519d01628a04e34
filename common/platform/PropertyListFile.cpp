#include "PropertyListFile.h"

#include "FileContent.h"

namespace platform {

PropertyListRead readDictionaryFile(const std::string& path, std::unique_ptr<PList::Dictionary>& content)
{
    content = std::make_unique<PList::Dictionary>();
    bool missing = false;
    const std::optional<std::string> bytes = readFileContent(path, &missing);
    if (!bytes)
        return missing ? PropertyListRead::Missing : PropertyListRead::Unreadable;
    if (bytes->empty())
        return PropertyListRead::Missing;

    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
    if (root && plist_get_node_type(root) == PLIST_DICT) {
        content = std::make_unique<PList::Dictionary>(root);
        return PropertyListRead::Parsed;
    }
    if (root)
        plist_free(root);
    return PropertyListRead::Unreadable;
}

std::unique_ptr<PList::Dictionary> readDictionaryFile(const std::string& path)
{
    std::unique_ptr<PList::Dictionary> content;
    if (readDictionaryFile(path, content) != PropertyListRead::Parsed)
        return nullptr;
    return content;
}

}  // namespace platform
