#pragma once

#include "PlistPtr.h"

#include <plist/plist++.h>

#include <memory>
#include <string>

// Reading a property-list file whose top level is a dictionary (XML or binary).
namespace platform {

enum class PropertyListRead { Missing, Parsed, Unreadable };

// Reads path into content, on libplist's C interface. Missing: no file, or an empty one (content
// is an empty dictionary). Unreadable: the bytes are not a property list with a dictionary at the
// top (content is an empty dictionary). The file itself is never changed.
PropertyListRead readDictionaryPlist(const std::string& path, PlistPtr& content);

// The dictionary of path; null when the file is missing or unreadable.
PlistPtr readDictionaryPlist(const std::string& path);

// The same two on libplist's C++ interface.
PropertyListRead readDictionaryFile(const std::string& path, std::unique_ptr<PList::Dictionary>& content);
std::unique_ptr<PList::Dictionary> readDictionaryFile(const std::string& path);

}  // namespace platform
