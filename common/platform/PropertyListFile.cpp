#include "PropertyListFile.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace platform {

PropertyListRead readDictionaryFile(const std::string& path, std::unique_ptr<PList::Dictionary>& content)
{
    content = std::make_unique<PList::Dictionary>();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return PropertyListRead::Missing;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return PropertyListRead::Unreadable;
    if (bytes.empty())
        return PropertyListRead::Missing;

    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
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
