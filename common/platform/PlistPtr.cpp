/*
 * Wraps libplist's C calls so that callers need few type checks and no manual frees. Accessors
 * test the node's type before reading it, and a mismatch gives null, an empty result or the
 * fallback. Ownership travels in PlistPtr: the creating functions hand out owned trees, and
 * plistDictSet and plistArrayAppend release them into their parent. Look-ups return bare pointers
 * into the tree, which also go stale when their entry is replaced or removed.
 */
#include "PlistPtr.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

bool boolOf(plist_t node)
{
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

uint64_t uintOf(plist_t node)
{
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return value;
}

}  // namespace

PlistPtr plistParse(std::string_view bytes)
{
    // The length passed on is 32-bit, so without this bound 4294967306 bytes would be parsed as
    // just the first 10.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return nullptr;
    plist_t root = nullptr;
    // Failure is read from root staying null, not from the return code.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

PlistPtr plistNewDictionary()
{
    return PlistPtr(plist_new_dict());
}

PlistPtr plistNewArray()
{
    return PlistPtr(plist_new_array());
}

PlistPtr plistNewString(const std::string& value)
{
    return PlistPtr(plist_new_string(value.c_str()));
}

PlistPtr plistNewBool(bool value)
{
    return PlistPtr(plist_new_bool(value ? 1 : 0));
}

PlistPtr plistNewInteger(long long value)
{
    // A negative value wraps: -1 is stored as 18446744073709551615, and the cast in
    // plistIntegerValue turns it back into -1.
    return PlistPtr(plist_new_uint(static_cast<uint64_t>(value)));
}

PlistPtr plistCopy(plist_t node)
{
    return PlistPtr(node ? plist_copy(node) : nullptr);
}

std::string plistXml(plist_t node)
{
    if (!node)
        return std::string();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text = xml ? std::string(xml, length) : std::string();
    // libplist allocated this buffer, so it goes back through libplist's own free, after text has
    // copied it.
    if (xml)
        plist_to_xml_free(xml);
    return text;
}

plist_t plistDictItem(plist_t dictionary, const std::string& key)
{
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(dictionary, key.c_str());
}

plist_t plistDictItemOfType(plist_t dictionary, const std::string& key, plist_type type)
{
    const plist_t item = plistDictItem(dictionary, key);
    return item && plist_get_node_type(item) == type ? item : nullptr;
}

void plistDictSet(plist_t dictionary, const std::string& key, PlistPtr value)
{
    // value still owns its node until release(), so returning early frees it.
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT)
        return;
    if (!value) {
        plist_dict_remove_item(dictionary, key.c_str());
        return;
    }
    // The dictionary takes the node over (and frees the one it replaces).
    plist_dict_set_item(dictionary, key.c_str(), value.release());
}

void plistArrayAppend(plist_t array, PlistPtr value)
{
    if (!array || !value || plist_get_node_type(array) != PLIST_ARRAY)
        return;
    plist_array_append_item(array, value.release());
}

std::vector<std::pair<std::string, plist_t>> plistDictEntries(plist_t node)
{
    std::vector<std::pair<std::string, plist_t>> entries;
    if (!node || plist_get_node_type(node) != PLIST_DICT)
        return entries;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &key, &value);
        // A null key marks the end of the entries.
        if (!key)
            break;
        entries.emplace_back(key, value);
        // The key is a heap copy for the caller to free, once entries holds its own; value stays
        // the tree's.
        free(key);
    }
    free(iterator);
    return entries;
}

std::vector<plist_t> plistArrayItems(plist_t node)
{
    std::vector<plist_t> items;
    if (!node || plist_get_node_type(node) != PLIST_ARRAY)
        return items;
    const uint32_t count = plist_array_get_size(node);
    items.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        if (const plist_t item = plist_array_get_item(node, index))
            items.push_back(item);
    }
    return items;
}

std::string plistStringValue(plist_t node, const std::string& fallback)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return fallback;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // Using the length keeps null bytes inside the text. A string node without text gives an empty
    // string, not fallback.
    return text ? std::string(text, static_cast<size_t>(length)) : std::string();
}

bool plistBoolValue(plist_t node, bool fallback)
{
    if (!node)
        return fallback;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN:
        return boolOf(node);
    case PLIST_UINT:
        return uintOf(node) != 0;
    // Reals end up here, unlike in plistIntegerValue: 1.0 gives fallback, while the integer 2
    // gives true.
    default:
        return fallback;
    }
}

long long plistIntegerValue(plist_t node, long long fallback)
{
    if (!node)
        return fallback;
    switch (plist_get_node_type(node)) {
    case PLIST_UINT:
        return static_cast<long long>(uintOf(node));
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        // Casting a double outside the signed 64-bit range is undefined, so the bounds sit just
        // inside it (about 9.22e18). 2.9 gives 2, 1e19 gives fallback, and so does NaN, which
        // fails both comparisons.
        return value > -9.2e18 && value < 9.2e18 ? static_cast<long long>(value) : fallback;
    }
    case PLIST_BOOLEAN:
        return boolOf(node) ? 1 : 0;
    default:
        return fallback;
    }
}

}  // namespace platform
