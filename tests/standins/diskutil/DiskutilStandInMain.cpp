// diskutil_standin: plays the system's disk tool over the mount table (see DiskutilStandIn.h).

#include "DiskutilStandIn.h"

#include "platform/ExecutablePath.h"
#include "platform/MountTable.h"
#include "platform/PropertyListFile.h"
#include "platform/SystemRoot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

namespace {

using platform::MountedVolume;
using platform::MountTable;

const std::string kInstalledPath = "/usr/sbin/diskutil";

// The root this copy is installed in, else ZERVA_ROOT.
std::string standInRoot()
{
    // The size is tested first, as the subtraction would wrap for a shorter path. A copy at
    // /tmp/r/usr/sbin/diskutil gets the root /tmp/r.
    if (const auto self = platform::executablePath(); self && self->size() >= kInstalledPath.size()
        && self->compare(self->size() - kInstalledPath.size(), kInstalledPath.size(), kInstalledPath) == 0)
        return self->substr(0, self->size() - kInstalledPath.size());
    return platform::systemRoot();
}

// A log that cannot be opened or written is ignored, so the verb is still carried out and
// answered.
void record(const std::string& root, const std::vector<std::string>& arguments)
{
    platform::makeFolders(root + "/var/log", 0755);
    const int fd = open(diskutil_standin::callsPath(root).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    // The newline belongs to the same write as the text; a second write could let another
    // process's line in between.
    const std::string line = diskutil_standin::callLine(arguments) + "\n";
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
}

struct Fixture {
    bool unmountBusy = false;
    platform::PlistPtr verbs;  // verb to answer ("Output", "Status")
};

Fixture readFixture(const std::string& root)
{
    Fixture fixture;
    const platform::PlistPtr content = platform::readDictionaryPlist(diskutil_standin::fixturePath(root));
    fixture.unmountBusy = platform::plistBoolValue(
        platform::plistDictItemOfType(content.get(), "UnmountBusy", PLIST_BOOLEAN), false);
    // The item belongs to content, which goes away on return, so the fixture keeps a copy of its
    // own.
    fixture.verbs = platform::plistCopy(platform::plistDictItemOfType(content.get(), "Verbs", PLIST_DICT));
    return fixture;
}

// Answers a verb listed in the fixture; std::nullopt when it is not listed.
std::optional<int> answerFromFixture(const Fixture& fixture, const std::string& verb)
{
    // An entry that is not a dictionary counts as not listed, and the verb is then handled as
    // usual.
    const plist_t answer = platform::plistDictItemOfType(fixture.verbs.get(), verb, PLIST_DICT);
    if (!answer)
        return std::nullopt;
    std::cout << platform::plistStringValue(platform::plistDictItem(answer, "Output"));
    return static_cast<int>(platform::plistIntegerValue(platform::plistDictItemOfType(answer, "Status", PLIST_UINT), 0));
}

// "disk2", "disk2s1" or "/dev/disk2s1" as the whole disk "disk2"; std::nullopt otherwise.
std::optional<std::string> wholeDisk(std::string argument)
{
    if (argument.rfind("/dev/", 0) == 0)
        argument.erase(0, 5);
    if (argument.rfind("disk", 0) != 0)
        return std::nullopt;
    // Skips "disk" and then the number. For "disk2s1" end stops at 5, on the "s"; slice starts at
    // 6 and reaches the size 7, so the answer is "disk2". "disk2s" has no slice digits, and
    // "disk2; rm" has no "s" after the number; both are refused.
    size_t end = 4;
    while (end < argument.size() && std::isdigit(static_cast<unsigned char>(argument[end])))
        ++end;
    if (end == 4)
        return std::nullopt;
    const std::string disk = argument.substr(0, end);
    if (end == argument.size())
        return disk;
    size_t slice = end + 1;
    if (argument[end] != 's' || slice == argument.size())
        return std::nullopt;
    while (slice < argument.size() && std::isdigit(static_cast<unsigned char>(argument[slice])))
        ++slice;
    return slice == argument.size() ? std::optional(disk) : std::nullopt;
}

bool hasVolumes(const std::vector<MountedVolume>& volumes, const std::string& disk)
{
    return std::any_of(volumes.begin(), volumes.end(),
        [&](const MountedVolume& volume) { return MountTable::volumeLiesOnDisk(volume.diskId, disk); });
}

int notFound(const std::string& argument)
{
    std::cerr << "Could not find disk: " << argument << "\n";
    return 1;
}

// Takes the disk's volumes out of the remembered list first and then adds them to the mount table.
int mountDisk(const std::string& root, const std::string& argument)
{
    const auto disk = wholeDisk(argument);
    if (!disk)
        return notFound(argument);
    std::vector<MountedVolume> remembered;
    MountTable::changeFile(diskutil_standin::unmountedPath(root), [&](std::vector<MountedVolume>& volumes) {
        // Moves the volumes of other disks to the front and this disk's to the back. The stable
        // form keeps the order within both groups, so the volumes return in the order they were
        // remembered.
        auto kept = std::stable_partition(volumes.begin(), volumes.end(),
            [&](const MountedVolume& volume) { return !MountTable::volumeLiesOnDisk(volume.diskId, *disk); });
        // The copy has to be made before the erase, which destroys these elements.
        remembered.assign(kept, volumes.end());
        volumes.erase(kept, volumes.end());
    });
    // With nothing remembered but something still mounted the call succeeds, so mounting a disk
    // twice is no error.
    if (remembered.empty() && !hasVolumes(MountTable::mountedVolumes(), *disk))
        return notFound(argument);
    for (const MountedVolume& volume : remembered) {
        if (!platform::makeFolders(volume.mountPoint, 0755) || !MountTable::addVolume(volume)) {
            std::cerr << "Mount of " << volume.diskId << " failed\n";
            return 1;
        }
    }
    std::cout << "Volume(s) mounted successfully\n";
    return 0;
}

int unmountDisk(const std::string& root, const Fixture& fixture, const std::string& argument, bool force)
{
    const auto disk = wholeDisk(argument);
    if (!disk)
        return notFound(argument);
    // A disk whose volumes are all unmounted is still known from the remembered list. Unmounting
    // it again succeeds and changes nothing, even with the busy knob set, because that applies to
    // mounted volumes.
    const bool mounted = hasVolumes(MountTable::mountedVolumes(), *disk);
    if (!mounted && !hasVolumes(MountTable::volumesInFile(diskutil_standin::unmountedPath(root)), *disk))
        return notFound(argument);
    if (mounted && fixture.unmountBusy && !force) {
        std::cerr << "Unmount of " << *disk << " failed: at least one volume could not be unmounted\n";
        return 1;
    }
    const std::vector<MountedVolume> removed = MountTable::removeVolumesOfDisk(*disk);
    const bool remembered = MountTable::changeFile(diskutil_standin::unmountedPath(root), [&](std::vector<MountedVolume>& volumes) {
        for (const MountedVolume& volume : removed) {
            // An older entry for the same mount point makes way, otherwise a later mountDisk would
            // bring two volumes back to one folder.
            std::erase_if(volumes, [&](const MountedVolume& old) { return old.mountPoint == volume.mountPoint; });
            volumes.push_back(volume);
        }
    });
    if (!remembered) {
        std::cerr << "Unmount of " << *disk << " failed: the volume list cannot be written\n";
        return 1;
    }
    std::cout << (force ? "Forced unmount" : "Unmount") << " of all volumes on " << *disk << " was successful\n";
    return 0;
}

int usage(const std::string& verb)
{
    std::cerr << "Usage:  diskutil " << verb << (verb == "unmountDisk" ? " [force]" : "") << " MountPoint|DiskIdentifier|DeviceNode\n";
    return 1;
}

// "partitionDisk <disk> [count] <scheme> (<format> <name> <size>)...": the disk's old volumes
// go away and each new partition (not "Free Space") is mounted as "diskNs<i>" at
// <root>/Volumes/<name>; prints "Finished partitioning on diskN", status 0.
int partitionDisk(const std::string& root, const std::vector<std::string>& arguments)
{
    // The disk needs no known volumes here, unlike for mountDisk and unmountDisk; a well-formed
    // name is enough.
    const auto disk = arguments.size() >= 3 ? wholeDisk(arguments[1]) : std::nullopt;
    if (!disk)
        return usage("partitionDisk");
    // Index of the first partition triple. Without a count the scheme is at 2 and the triples
    // start at 3; an all-digit argument at 2 is the count, which moves both by one. The count
    // itself is not compared with the number of triples.
    size_t first = 3;
    if (std::all_of(arguments[2].begin(), arguments[2].end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        first = 4;
    // The first test also keeps the unsigned subtraction from wrapping: "partitionDisk disk2 1"
    // has 3 arguments but first is 4. No triples at all is accepted and leaves the disk without
    // volumes.
    if (arguments.size() < first || (arguments.size() - first) % 3 != 0)
        return usage("partitionDisk");
    // The names are all checked before the mount table is touched, so a bad one leaves the old
    // volumes in place.
    std::vector<std::string> names;
    for (size_t i = first; i < arguments.size(); i += 3) {
        const std::string& name = arguments[i + 1];
        if (arguments[i] == "Free Space")
            continue;
        // The name becomes a folder below Volumes; a slash or ".." would lead elsewhere. Free
        // space was skipped above, so its name may be empty.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            std::cerr << "Invalid volume name: " << name << "\n";
            return 1;
        }
        names.push_back(name);
    }
    MountTable::removeVolumesOfDisk(*disk);
    // Volumes remembered from before must go too, or mountDisk would bring them back beside the
    // new partitions.
    MountTable::changeFile(diskutil_standin::unmountedPath(root), [&](std::vector<MountedVolume>& volumes) {
        std::erase_if(volumes, [&](const MountedVolume& volume) { return MountTable::volumeLiesOnDisk(volume.diskId, *disk); });
    });
    for (size_t i = 0; i < names.size(); ++i) {
        // The index counts named partitions, so free space leaves no gap: a partition, free space
        // and another partition become disk2s1 and disk2s2.
        const MountedVolume volume { *disk + "s" + std::to_string(i + 1), root + "/Volumes/" + names[i] };
        if (!platform::makeFolders(volume.mountPoint, 0755) || !MountTable::addVolume(volume)) {
            std::cerr << "Mount of " << volume.diskId << " failed\n";
            return 1;
        }
    }
    std::cout << "Finished partitioning on " << *disk << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string root = standInRoot();
    // Recorded before anything is checked, so refused calls and calls without arguments are in the
    // log as well.
    record(root, arguments);
    if (arguments.empty())
        return usage("<verb>");

    const std::string& verb = arguments[0];
    const Fixture fixture = readFixture(root);
    // The fixture comes before the argument checks, so a listed verb gets its answer even with
    // arguments that would otherwise end in the usage line.
    if (const auto status = answerFromFixture(fixture, verb))
        return *status;

    if (verb == "mountDisk")
        return arguments.size() == 2 ? mountDisk(root, arguments[1]) : usage(verb);
    if (verb == "unmountDisk") {
        if (arguments.size() == 2)
            return unmountDisk(root, fixture, arguments[1], false);
        if (arguments.size() == 3 && arguments[1] == "force")
            return unmountDisk(root, fixture, arguments[2], true);
        return usage(verb);
    }
    if (verb == "partitionDisk")
        return partitionDisk(root, arguments);
    return 0;
}
