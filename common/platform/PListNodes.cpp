// The libplist C++ side of PreferenceDomain and PropertyListFile: thin conversions over their C
// cores. Kept in a file of its own so that a program calling only the C functions does not link
// libplist++ (and the C++ runtime library it brings along).
#include "PreferenceDomain.h"
#include "PropertyListFile.h"

namespace platform {

namespace {

// Wraps content (taking it over) in the C++ interface's dictionary.
std::unique_ptr<PList::Dictionary> dictionaryOf(PlistPtr content)
{
    if (!content)
        return nullptr;
    return std::make_unique<PList::Dictionary>(content.release());
}

}  // namespace

PropertyListRead readDictionaryFile(const std::string& path, std::unique_ptr<PList::Dictionary>& content)
{
    PlistPtr plist;
    const PropertyListRead result = readDictionaryPlist(path, plist);
    content = dictionaryOf(std::move(plist));
    return result;
}

std::unique_ptr<PList::Dictionary> readDictionaryFile(const std::string& path)
{
    return dictionaryOf(readDictionaryPlist(path));
}

std::unique_ptr<PList::Dictionary> PreferenceDomain::read() const
{
    return dictionaryOf(readPlist());
}

std::unique_ptr<PList::Node> PreferenceDomain::value(const std::string& key) const
{
    PlistPtr found = valuePlist(key);
    if (!found)
        return nullptr;
    return std::unique_ptr<PList::Node>(PList::Node::FromPlist(found.release()));
}

bool PreferenceDomain::update(const std::function<void(PList::Dictionary&)>& change)
{
    return updateContent([&](PlistPtr& content) {
        PList::Dictionary dictionary(content.release());
        change(dictionary);
        content.reset(plist_copy(dictionary.GetPlist()));
    });
}

bool PreferenceDomain::setValue(const std::string& key, const PList::Node* value)
{
    return setValuePlist(key, value ? value->GetPlist() : nullptr);
}

std::string plistString(const PList::Node* node, const std::string& fallback)
{
    return plistStringValue(node ? node->GetPlist() : nullptr, fallback);
}

bool plistBool(const PList::Node* node, bool fallback)
{
    return plistBoolValue(node ? node->GetPlist() : nullptr, fallback);
}

std::vector<std::unique_ptr<PList::Node>> plistArrayElements(const PList::Node* node)
{
    std::vector<std::unique_ptr<PList::Node>> elements;
    for (const plist_t item : plistArrayItems(node ? node->GetPlist() : nullptr))
        elements.emplace_back(PList::Node::FromPlist(plist_copy(item)));
    return elements;
}

long long plistInteger(const PList::Node* node, long long fallback)
{
    return plistIntegerValue(node ? node->GetPlist() : nullptr, fallback);
}

}  // namespace platform
