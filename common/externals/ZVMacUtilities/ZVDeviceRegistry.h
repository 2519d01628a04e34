#pragma once

#include "platform/DeviceRegistry.h"

#include <cstdint>
#include <optional>
#include <string>

// Facts about a storage device, read from the device registry (DeviceRegistry.h).
//
// Properties are searched the registry's way: on the entry itself, then among its children
// (recursively) or, for the bus and SCSI properties, up through its parents. A property found
// nowhere, or of another type than asked, gives std::nullopt.

using ZVRegistryEntry = platform::RegistryEntry;

// The entry whose "BSD Name" is bsdName (the first in depth-first order); no entry when none.
ZVRegistryEntry ZVIORegistryEntryFromBSDName(const std::string& bsdName);

// "BSD Name" (children).
std::optional<std::string> ZVBSDNameFromIORegistryEntry(const ZVRegistryEntry& entry);

// The first entry below entry (depth first) or above it (nearest first) whose class name is
// className; no entry when none. The entry itself is not considered.
ZVRegistryEntry ZVRecursivelyFindServiceWithClassName(const ZVRegistryEntry& entry, const std::string& className, bool searchParents);

// "Peripheral Device Type" (parents); 0 when absent.
std::uint8_t ZVDeviceScsiType(const ZVRegistryEntry& entry);
// SCSI type 5.
bool ZVIsOpticalDevice(const ZVRegistryEntry& entry);
// SCSI type 0 or 14 (so also a device without a type).
bool ZVIsBlockStorageDevice(const ZVRegistryEntry& entry);

// The first found (parents) of "USB Serial Number", "GUID" (a number, as its decimal text),
// "Serial Number", "device serial".
std::optional<std::string> ZVDeviceUniqueID(const ZVRegistryEntry& entry);
// "USB Vendor Name", else "FireWire Vendor Name" (parents).
std::optional<std::string> ZVDeviceBusVendorName(const ZVRegistryEntry& entry);
// "USB Product Name", else "FireWire Product Name" (parents).
std::optional<std::string> ZVDeviceBusProductName(const ZVRegistryEntry& entry);
// "idProduct", else "Product_ID" (parents).
std::optional<std::uint64_t> ZVDevicePID(const ZVRegistryEntry& entry);
// "idVendor", else "Vendor_ID" (parents).
std::optional<std::uint64_t> ZVDeviceVID(const ZVRegistryEntry& entry);
// "Physical Interconnect" of the dictionary "Protocol Characteristics" (parents).
std::optional<std::string> ZVDevicePhysicalInterconnect(const ZVRegistryEntry& entry);
// "Size" (children).
std::optional<std::uint64_t> ZVDeviceSize(const ZVRegistryEntry& entry);

// The maker's vendor ids that ZVIsZervaDevice compares with. They are settings: the integers
// "USBVendorID", "FireWireVendorID" and "ThunderboltVendorID" of the preference domain
// "com.zerva.ZVMacUtilities" of any user (<root>/Library/Preferences/com.zerva.ZVMacUtilities.plist).
// An id that is not set is 0, which no device carries, so it never matches.
struct ZVMakerVendorIDs {
    std::uint64_t usb = 0;
    std::uint64_t fireWire = 0;
    std::uint64_t thunderbolt = 0;
};
ZVMakerVendorIDs ZVMakerVendorIDSettings();

// True when "idVendor" (parents) is the maker's USB id, or "Vendor_ID" (parents) its FireWire
// id, or the entry at "Thunderbolt Path" (parents) exists and its "Device Vendor ID" (parents) is
// its Thunderbolt id.
bool ZVIsZervaDevice(const ZVRegistryEntry& entry);
