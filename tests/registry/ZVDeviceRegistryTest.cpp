/*
 * Writes a small device tree to disk in the form that RegistryEntry reads and checks the ZV
 * functions that search it. SetUp removes and rewrites the tree before each test, so no test sees
 * another's entries. Lookups mostly start at a disk name such as disk2; ids, names and SCSI types
 * are then searched upwards through the parents, sizes downwards through the children. Which
 * devices count as the maker's depends on vendor ids in a preference domain, which setMakerIDs
 * writes.
 */
#include "ZVMacUtilities/ZVDeviceRegistry.h"

#include "platform/PreferenceDomain.h"
#include "tests/support/Sandbox.h"

#include <filesystem>
#include <gtest/gtest.h>

using platform::PlistPtr;
using platform::RegistryEntry;

namespace {

struct Property {
    std::string key;
    PlistPtr value;
};

// Takes the list by value and moves each value out of it into the dictionary, so a caller gives
// its list up.
PlistPtr dictionary(std::vector<Property> properties)
{
    PlistPtr result = platform::plistNewDictionary();
    for (Property& property : properties)
        platform::plistDictSet(result.get(), property.key, std::move(property.value));
    return result;
}

PlistPtr text(const char* value) { return platform::plistNewString(value); }
PlistPtr number(std::uint64_t value) { return platform::plistNewInteger(static_cast<long long>(value)); }
// Ends the recursion of the template below, when no arguments are left.
std::vector<Property> properties() { return {}; }

template <typename... Rest>
std::vector<Property> properties(const char* key, PlistPtr value, Rest&&... rest)
{
    // The rest is built first and this pair put in front, so the list keeps the order of the
    // arguments: for a, 1, b, 2 the inner call returns b, and a goes before it. Keys and values
    // have to alternate, or no overload fits.
    std::vector<Property> list = properties(std::forward<Rest>(rest)...);
    list.insert(list.begin(), Property { key, std::move(value) });
    return list;
}

void entry(const std::string& path, const std::string& className, std::vector<Property> list = {})
{
    // ASSERT_TRUE leaves only this function, so after a failed write SetUp goes on with the next
    // entry, and the failure is still recorded.
    ASSERT_TRUE(RegistryEntry::write(path, className, dictionary(std::move(list)).get())) << path;
}

// A USB disk with two volumes, a FireWire optical drive, a Thunderbolt disk, a disk whose
// Thunderbolt path names nothing, an internal disk and one with only a "device serial".
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(RegistryEntry::registryFolder());
        // The path alone makes an entry a child of another: /usb@1/scsi lies below /usb@1. The
        // GUID of 99 is there to be passed over, since the USB serial number comes first as the
        // unique id.
        entry("/usb@1", "IOUSBDevice",
            properties("idVendor", number(0x1234), "idProduct", number(0x5678), "USB Serial Number", text("SN-USB-1"),
                "USB Vendor Name", text("Vendor"), "USB Product Name", text("Drive"), "GUID", number(99)));
        // The interconnect lies one level deeper than the other properties, in a dictionary inside
        // the scsi entry.
        PlistPtr characteristics = dictionary(properties("Physical Interconnect", text("USB")));
        entry("/usb@1/scsi", "IOSCSIPeripheralDeviceType00",
            properties("Peripheral Device Type", number(14), "Protocol Characteristics", std::move(characteristics)));
        entry("/usb@1/scsi/driver", "IOBlockStorageDriver");
        entry("/usb@1/scsi/driver/media", "IOMedia", properties("BSD Name", text("disk2"), "Size", number(2000000000000ULL)));
        entry("/usb@1/scsi/driver/media/s1", "IOMedia", properties("BSD Name", text("disk2s1"), "Size", number(1000)));

        entry("/fw@2", "IOFireWireDevice",
            properties("GUID", number(0x0030E001E0001234ULL), "Serial Number", text("FW-SERIAL"), "Vendor_ID", number(0xABC),
                "Product_ID", number(0x42), "FireWire Vendor Name", text("FW Vendor"), "FireWire Product Name", text("FW Drive")));
        entry("/fw@2/unit", "IOSCSIPeripheralDeviceType05", properties("Peripheral Device Type", number(5)));
        entry("/fw@2/unit/media", "IOMedia", properties("BSD Name", text("disk3")));

        // Only the switch has a vendor id. The disk at /tb@3 has just a path to it, so the id has
        // to be fetched from another branch of the tree.
        entry("/tbswitch", "IOThunderboltSwitch", properties("Device Vendor ID", number(0x77)));
        entry("/tb@3", "IOPCIDevice", properties("Thunderbolt Path", text("IOService:/tbswitch")));
        entry("/tb@3/media", "IOMedia", properties("BSD Name", text("disk4")));
        entry("/tb@4", "IOPCIDevice", properties("Thunderbolt Path", text("IOService:/gone")));
        entry("/tb@4/media", "IOMedia", properties("BSD Name", text("disk6")));

        entry("/sata", "AHCIDevice", properties("Serial Number", text("SATA-5")));
        entry("/sata/media", "IOMedia", properties("BSD Name", text("disk5")));
        entry("/other", "IOService", properties("device serial", text("DEV-7")));
        entry("/other/media", "IOMedia", properties("BSD Name", text("disk7")));
    }

    // Sets all three ids in one update, for any user. A second call in the same test takes effect
    // at once, so ZVIsZervaDevice must not keep ids it has read before.
    void setMakerIDs(std::uint64_t usb, std::uint64_t fireWire, std::uint64_t thunderbolt)
    {
        platform::PreferenceDomain settings("com.zerva.ZVMacUtilities", platform::PreferenceUser::Any);
        ASSERT_TRUE(settings.updatePlist([&](plist_t content) {
            platform::plistDictSet(content, "USBVendorID", number(usb));
            platform::plistDictSet(content, "FireWireVendorID", number(fireWire));
            platform::plistDictSet(content, "ThunderboltVendorID", number(thunderbolt));
        }));
    }

    static ZVRegistryEntry disk(const char* name) { return ZVIORegistryEntryFromBSDName(name); }
};

}  // namespace

TEST_F(Registry, EntriesByBSDNameAndBack)
{
    EXPECT_EQ(disk("disk2").path(), "IOService:/usb@1/scsi/driver/media");
    EXPECT_EQ(disk("disk2s1").path(), "IOService:/usb@1/scsi/driver/media/s1");
    EXPECT_FALSE(disk("disk9"));
    EXPECT_FALSE(disk(""));
    // The USB device has no name of its own, so the search goes down to the first media, which is
    // the whole disk and not its volume. An entry with a name, like disk2s1, answers for itself.
    EXPECT_EQ(ZVBSDNameFromIORegistryEntry(RegistryEntry::fromPath("IOService:/usb@1")), "disk2");
    EXPECT_EQ(ZVBSDNameFromIORegistryEntry(disk("disk2s1")), "disk2s1");
    EXPECT_EQ(ZVBSDNameFromIORegistryEntry(RegistryEntry()), std::nullopt);
}

// disk2 has a USB serial number and a GUID and gives the serial number. disk3 has a GUID and a
// "Serial Number" and gives the GUID, in decimal. disk5 and disk7 have just one kind of serial
// number each, and disk4 has none, so its id is empty.
TEST_F(Registry, UniqueIDPrefersTheUSBSerialThenTheGUID)
{
    const struct {
        const char* disk;
        std::optional<std::string> id;
    } cases[] = {
        { "disk2", "SN-USB-1" },
        { "disk3", std::to_string(0x0030E001E0001234ULL) },
        { "disk5", "SATA-5" },
        { "disk7", "DEV-7" },
        { "disk4", std::nullopt },
    };
    for (const auto& item : cases)
        EXPECT_EQ(ZVDeviceUniqueID(disk(item.disk)), item.id) << item.disk;
}

// The type comes from an entry above the media, for disk2 from /usb@1/scsi. disk5 has no such
// property, which reads as type 0, and 0 counts as block storage just as 14 does; 5 is optical.
TEST_F(Registry, ScsiTypes)
{
    const struct {
        const char* disk;
        int type;
        bool optical;
        bool blockStorage;
    } cases[] = {
        { "disk2", 14, false, true },
        { "disk3", 5, true, false },
        { "disk5", 0, false, true },
    };
    for (const auto& item : cases) {
        EXPECT_EQ(ZVDeviceScsiType(disk(item.disk)), item.type) << item.disk;
        EXPECT_EQ(ZVIsOpticalDevice(disk(item.disk)), item.optical) << item.disk;
        EXPECT_EQ(ZVIsBlockStorageDevice(disk(item.disk)), item.blockStorage) << item.disk;
    }
}

TEST_F(Registry, BusPropertiesComeFromParentsSizesFromChildren)
{
    const ZVRegistryEntry usb = RegistryEntry::fromPath("IOService:/usb@1");
    // Searched up from the volume: found on the device.
    EXPECT_EQ(ZVDeviceVID(disk("disk2s1")), 0x1234u);
    EXPECT_EQ(ZVDevicePID(disk("disk2s1")), 0x5678u);
    EXPECT_EQ(ZVDeviceBusVendorName(disk("disk2")), "Vendor");
    EXPECT_EQ(ZVDeviceBusProductName(disk("disk2")), "Drive");
    EXPECT_EQ(ZVDevicePhysicalInterconnect(disk("disk2")), "USB");
    // The same functions read other keys on this bus: Vendor_ID and Product_ID here, idVendor and
    // idProduct on the USB device.
    EXPECT_EQ(ZVDeviceVID(disk("disk3")), 0xABCu);
    EXPECT_EQ(ZVDevicePID(disk("disk3")), 0x42u);
    EXPECT_EQ(ZVDeviceBusVendorName(disk("disk3")), "FW Vendor");
    EXPECT_EQ(ZVDeviceBusProductName(disk("disk3")), "FW Drive");
    // A parents search never looks down: the type sits below the device.
    EXPECT_EQ(ZVDeviceScsiType(usb), 0);
    EXPECT_EQ(ZVDevicePhysicalInterconnect(usb), std::nullopt);
    EXPECT_EQ(ZVDevicePhysicalInterconnect(disk("disk5")), std::nullopt);
    // A children search starts at the entry itself, then goes down depth first.
    EXPECT_EQ(ZVDeviceSize(usb), 2000000000000u);
    EXPECT_EQ(ZVDeviceSize(disk("disk2s1")), 1000u);
    // Neither this media nor its parents were given a size, so the result is empty and not 0.
    EXPECT_EQ(ZVDeviceSize(disk("disk3")), std::nullopt);
}

TEST_F(Registry, ServicesByClassName)
{
    const ZVRegistryEntry usb = RegistryEntry::fromPath("/usb@1");
    // The last argument sets the direction: false searches below the entry, true above it. The
    // entry itself is left out, so from disk2 the next IOMedia is disk2s1, and the USB device does
    // not find itself.
    EXPECT_EQ(ZVRecursivelyFindServiceWithClassName(usb, "IOMedia", false), disk("disk2"));
    EXPECT_EQ(ZVRecursivelyFindServiceWithClassName(disk("disk2"), "IOMedia", false), disk("disk2s1"));
    EXPECT_EQ(ZVRecursivelyFindServiceWithClassName(disk("disk2s1"), "IOMedia", true), disk("disk2"));
    EXPECT_EQ(ZVRecursivelyFindServiceWithClassName(disk("disk2s1"), "IOUSBDevice", true), usb);
    EXPECT_FALSE(ZVRecursivelyFindServiceWithClassName(disk("disk2"), "IOMedia", true));
    EXPECT_FALSE(ZVRecursivelyFindServiceWithClassName(usb, "IOUSBDevice", false));
    EXPECT_FALSE(ZVRecursivelyFindServiceWithClassName(RegistryEntry(), "IOMedia", false));
    EXPECT_EQ(disk("disk2").className(), "IOMedia");
    EXPECT_EQ(disk("disk2").parent().parent().name(), "scsi");
}

TEST_F(Registry, MakerDevicesByTheSetVendorIDs)
{
    const char* disks[] = { "disk2", "disk3", "disk4", "disk5", "disk6" };
    // Has to run before setMakerIDs. A disk without a vendor id, like disk5, must not match an id
    // that is not set either.
    for (const char* name : disks)
        EXPECT_FALSE(ZVIsZervaDevice(disk(name))) << name << " with no ids set";

    setMakerIDs(0x1234, 0xABC, 0x77);
    // disk4 matches by the 0x77 of its switch. disk5 has no vendor id, and the path of disk6 leads
    // to no entry, so both stay false although all three ids are set.
    const bool expected[] = { true, true, true, false, false };
    for (size_t i = 0; i < std::size(disks); ++i)
        EXPECT_EQ(ZVIsZervaDevice(disk(disks[i])), expected[i]) << disks[i];

    setMakerIDs(1, 2, 3);
    for (const char* name : disks)
        EXPECT_FALSE(ZVIsZervaDevice(disk(name))) << name << " with other ids";
    EXPECT_FALSE(ZVIsZervaDevice(RegistryEntry()));
}

TEST_F(Registry, PathsStayInsideTheTree)
{
    // A path has to begin with a slash, with or without IOService: in front. Parts such as . and
    // .. are refused even where they would lead to an entry that exists, as /usb@1/../fw@2 does.
    for (const char* path : { "IOService:/usb@1/../fw@2", "usb@1", "IOService:usb@1", "/usb@1/./scsi", "/missing", "" })
        EXPECT_FALSE(RegistryEntry::fromPath(path)) << path;
    EXPECT_EQ(RegistryEntry::fromPath("IOService:/"), RegistryEntry::root());
    // A slash at the end makes no difference.
    EXPECT_EQ(RegistryEntry::fromPath("/fw@2/unit/"), disk("disk3").parent());
    // The empty parent of the root is where an upward walk ends.
    EXPECT_FALSE(RegistryEntry::root().parent());
    EXPECT_FALSE(RegistryEntry::write("/../escape", "X", platform::plistNewDictionary().get()));
}
