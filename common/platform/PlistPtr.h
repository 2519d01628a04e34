#pragma once

#include <plist/plist.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// An owner for property-list trees of libplist's C interface, and small typed helpers.
//
// Every property list of the project goes through libplist's C interface and these helpers. A
// plist_t returned by a helper below is borrowed from the tree passed in: it lives as long as that
// tree and is never freed by the caller.
namespace platform {

struct PlistFree {
    void operator()(plist_t node) const noexcept { plist_free(node); }
};
// Owns one node and everything below it; frees it with plist_free.
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// The property list in bytes (XML or binary); null when the bytes are not one.
PlistPtr plistParse(std::string_view bytes);
// A new empty dictionary.
PlistPtr plistNewDictionary();
// A new empty array.
PlistPtr plistNewArray();
// New leaf nodes. Integers are kept as libplist's 64-bit integer node (negative values too).
PlistPtr plistNewString(const std::string& value);
PlistPtr plistNewBool(bool value);
PlistPtr plistNewInteger(long long value);
// A deep copy of node; null when node is null.
PlistPtr plistCopy(plist_t node);
// node as an XML property-list document; empty when node is null.
std::string plistXml(plist_t node);

// The value under key when dictionary is a dictionary holding it; null otherwise.
plist_t plistDictItem(plist_t dictionary, const std::string& key);
// The same, null also when the value is not of the given type.
plist_t plistDictItemOfType(plist_t dictionary, const std::string& key, plist_type type);
// dictionary[key] = value, taking ownership of value (the old value is freed). A null value
// removes the key. Does nothing (and frees value) when dictionary is not a dictionary.
void plistDictSet(plist_t dictionary, const std::string& key, PlistPtr value);
// Appends value (taking ownership) to array; does nothing (and frees value) when array is not an
// array or value is null.
void plistArrayAppend(plist_t array, PlistPtr value);
// The entries of a dictionary node (key and borrowed value), in the dictionary's order; empty when
// node is null or not a dictionary.
std::vector<std::pair<std::string, plist_t>> plistDictEntries(plist_t node);
// The elements of an array node, in order; empty when node is null or not an array.
std::vector<plist_t> plistArrayItems(plist_t node);

// Typed readers; fallback when node is null or of another type.
std::string plistStringValue(plist_t node, const std::string& fallback = std::string());
// A boolean, or an integer (nonzero is true).
bool plistBoolValue(plist_t node, bool fallback);
// An integer, a real (truncated, when it fits) or a boolean (0 or 1); integers are signed 64-bit.
long long plistIntegerValue(plist_t node, long long fallback);

}  // namespace platform
