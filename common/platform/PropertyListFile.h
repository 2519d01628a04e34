#pragma once

#include "PlistPtr.h"

#include <string>

// Reading a property-list file whose top level is a dictionary (XML or binary).
namespace platform {

enum class PropertyListRead { Missing, Parsed, Unreadable };

// Reads path into content. Missing: no file, or an empty one (content
// is an empty dictionary). Unreadable: the bytes are not a property list with a dictionary at the
// top (content is an empty dictionary). The file itself is never changed.
PropertyListRead readDictionaryPlist(const std::string& path, PlistPtr& content);

// The dictionary of path; null when the file is missing or unreadable.
PlistPtr readDictionaryPlist(const std::string& path);

}  // namespace platform
