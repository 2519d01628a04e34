/*
 * Looks up facts about a storage device in the device registry and turns them into plain strings,
 * numbers and yes/no answers. Every property passes through stringOf or numberOf, so a node that
 * is missing or of another type ends as std::nullopt. The queries built on firstString and
 * firstNumber search upward through the parents, while the BSD name and the size are searched
 * among the children. Nothing is kept between calls. The check for the maker's devices joins these
 * lookups with vendor ids from the preferences.
 */
#include "ZVDeviceRegistry.h"

#include "platform/PreferenceDomain.h"

using platform::PlistPtr;
using platform::RegistryEntry;
using platform::RegistrySearch;

namespace {

std::optional<std::string> stringOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    return platform::plistStringValue(node);
}

std::optional<std::string> stringOf(const PlistPtr& node)
{
    return stringOf(node.get());
}

std::optional<std::uint64_t> numberOf(plist_t node)
{
    // The type test keeps a stored 0 apart from a missing number: the first gives 0, the second
    // std::nullopt.
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return std::nullopt;
    return static_cast<std::uint64_t>(platform::plistIntegerValue(node, 0));
}

// Key order outranks nearness: a key is searched through all the parents before the next one is
// tried. A value that is not a string counts as not found and lets the search go on to the next
// key.
std::optional<std::string> firstString(const ZVRegistryEntry& entry, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (auto value = stringOf(entry.searchProperty(key, RegistrySearch::Parents)))
            return value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> firstNumber(const ZVRegistryEntry& entry, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (auto value = numberOf(entry.searchProperty(key, RegistrySearch::Parents).get()))
            return value;
    }
    return std::nullopt;
}

ZVRegistryEntry findBelow(const ZVRegistryEntry& entry, const std::string& className)
{
    // A child is tested before its own subtree, and that subtree is finished before the next
    // sibling, which gives the depth-first order. Only children are tested, so the starting entry
    // is never returned.
    for (const ZVRegistryEntry& child : entry.children()) {
        if (child.className() == className)
            return child;
        if (ZVRegistryEntry found = findBelow(child, className))
            return found;
    }
    return {};
}

ZVRegistryEntry findWithBSDName(const ZVRegistryEntry& entry, const std::string& bsdName)
{
    // An entry without the property gives std::nullopt, which equals no string, so it cannot
    // match. Unlike findBelow, this search tests the starting entry too.
    if (stringOf(entry.property("BSD Name")) == bsdName)
        return entry;
    for (const ZVRegistryEntry& child : entry.children()) {
        if (ZVRegistryEntry found = findWithBSDName(child, bsdName))
            return found;
    }
    return {};
}

std::uint64_t settingOf(plist_t settings, const std::string& key)
{
    return numberOf(platform::plistDictItem(settings, key)).value_or(0);
}

}  // namespace

ZVRegistryEntry ZVIORegistryEntryFromBSDName(const std::string& bsdName)
{
    // An empty name is answered at once, without walking the whole registry.
    return bsdName.empty() ? ZVRegistryEntry() : findWithBSDName(RegistryEntry::root(), bsdName);
}

std::optional<std::string> ZVBSDNameFromIORegistryEntry(const ZVRegistryEntry& entry)
{
    return stringOf(entry.searchProperty("BSD Name", RegistrySearch::Children));
}

ZVRegistryEntry ZVRecursivelyFindServiceWithClassName(const ZVRegistryEntry& entry, const std::string& className, bool searchParents)
{
    if (!entry)
        return {};
    if (!searchParents)
        return findBelow(entry, className);
    // Starting at the parent leaves the entry itself out; the loop ends when parent() gives no
    // entry.
    for (ZVRegistryEntry ancestor = entry.parent(); ancestor; ancestor = ancestor.parent()) {
        if (ancestor.className() == className)
            return ancestor;
    }
    return {};
}

std::uint8_t ZVDeviceScsiType(const ZVRegistryEntry& entry)
{
    // A missing type and a reported 0 look the same to callers.
    return static_cast<std::uint8_t>(firstNumber(entry, { "Peripheral Device Type" }).value_or(0));
}

bool ZVIsOpticalDevice(const ZVRegistryEntry& entry)
{
    return ZVDeviceScsiType(entry) == 5;
}

bool ZVIsBlockStorageDevice(const ZVRegistryEntry& entry)
{
    const std::uint8_t type = ZVDeviceScsiType(entry);
    return type == 0 || type == 14;
}

std::optional<std::string> ZVDeviceUniqueID(const ZVRegistryEntry& entry)
{
    // A USB serial number found on a distant parent still wins over a "Serial Number" on the entry
    // itself, because the keys are tried one after the other. Changing the order would change the
    // ids that devices get.
    if (auto serial = firstString(entry, { "USB Serial Number" }))
        return serial;
    // numberOf accepts only integer nodes, so a GUID stored as text is passed over and the serial
    // number keys below are tried.
    if (auto guid = firstNumber(entry, { "GUID" }))
        return std::to_string(*guid);
    return firstString(entry, { "Serial Number", "device serial" });
}

std::optional<std::string> ZVDeviceBusVendorName(const ZVRegistryEntry& entry)
{
    return firstString(entry, { "USB Vendor Name", "FireWire Vendor Name" });
}

std::optional<std::string> ZVDeviceBusProductName(const ZVRegistryEntry& entry)
{
    return firstString(entry, { "USB Product Name", "FireWire Product Name" });
}

std::optional<std::uint64_t> ZVDevicePID(const ZVRegistryEntry& entry)
{
    return firstNumber(entry, { "idProduct", "Product_ID" });
}

std::optional<std::uint64_t> ZVDeviceVID(const ZVRegistryEntry& entry)
{
    return firstNumber(entry, { "idVendor", "Vendor_ID" });
}

std::optional<std::string> ZVDevicePhysicalInterconnect(const ZVRegistryEntry& entry)
{
    // The search yields one dictionary, and only that one is looked into. The variable owns it
    // while stringOf reads the bare node inside it.
    const auto characteristics = entry.searchProperty("Protocol Characteristics", RegistrySearch::Parents);
    return stringOf(platform::plistDictItem(characteristics.get(), "Physical Interconnect"));
}

std::optional<std::uint64_t> ZVDeviceSize(const ZVRegistryEntry& entry)
{
    return numberOf(entry.searchProperty("Size", RegistrySearch::Children).get());
}

ZVMakerVendorIDs ZVMakerVendorIDSettings()
{
    // The preferences are asked on each call, so a changed id counts from the next call on.
    const auto settings = platform::PreferenceDomain("com.zerva.ZVMacUtilities", platform::PreferenceUser::Any).readPlist();
    return { settingOf(settings.get(), "USBVendorID"), settingOf(settings.get(), "FireWireVendorID"),
        settingOf(settings.get(), "ThunderboltVendorID") };
}

bool ZVIsZervaDevice(const ZVRegistryEntry& entry)
{
    if (!entry)
        return false;
    const ZVMakerVendorIDs maker = ZVMakerVendorIDSettings();
    const auto matches = [&](const ZVRegistryEntry& where, const char* key, std::uint64_t id) {
        // Without the test for 0, an id that is not set would match a device that reports 0 as its
        // vendor.
        return id != 0 && numberOf(where.searchProperty(key, RegistrySearch::Parents).get()) == id;
    };
    if (matches(entry, "idVendor", maker.usb) || matches(entry, "Vendor_ID", maker.fireWire))
        return true;
    // For Thunderbolt the vendor id is looked up from another registry entry, which the device
    // names by its path. This second lookup runs only when neither the USB nor the FireWire id has
    // matched.
    const auto path = stringOf(entry.searchProperty("Thunderbolt Path", RegistrySearch::Parents));
    if (!path)
        return false;
    const ZVRegistryEntry thunderbolt = RegistryEntry::fromPath(*path);
    return thunderbolt && matches(thunderbolt, "Device Vendor ID", maker.thunderbolt);
}
