#pragma once

#include <string>
#include <vector>

// The diskutil stand-in, for tests and the demo.
//
// Linux has no diskutil. The program diskutil_standin (built in
// <build>/tests/standins/diskutil/) is copied to <root>/usr/sbin/diskutil. Its system root is
// the folder it is installed in (the part of its own path before "/usr/sbin/diskutil"), else
// ZERVA_ROOT. Files, all under that root:
//
// - var/log/diskutil.calls: one line appended per call, the arguments (argv[1] on) as a JSON
//   array of strings: ["unmountDisk","force","disk2"]. Written with one append, so concurrent
//   calls never mix lines.
// - var/run/zerva/mounts/mounttab: the mount table (MountTable.h), changed by the disk verbs.
// - var/run/zerva/mounts/unmounted: the volumes it unmounted, same format as the mount table and
//   kept under the same rules beside it, so that mountDisk can bring them back.
// - var/run/zerva/diskutil.fixture: optional property-list dictionary (XML or binary):
//     "UnmountBusy" (boolean): unmountDisk without "force" fails, the volumes stay mounted;
//     "Verbs" (dictionary): verb -> { "Output" (string), "Status" (integer) }; a verb listed here
//     is answered from it and changes nothing, also mountDisk and unmountDisk.
//
// Verbs (a disk is "diskN", "diskNsM" or "/dev/diskN...", always taken as its whole disk diskN):
// - "mountDisk <disk>": mounts the disk's remembered volumes (the table gets them back, their
//   folders are created); prints "Volume(s) mounted successfully", status 0. A disk that has
//   neither mounted nor remembered volumes: "Could not find disk: <disk>" on standard error,
//   status 1.
// - "unmountDisk [force] <disk>": removes the disk's volumes from the table and remembers them;
//   prints "Unmount of all volumes on diskN was successful" ("Forced unmount of ..." with force),
//   status 0. With "UnmountBusy" and no force: "Unmount of diskN failed: at least one volume
//   could not be unmounted" on standard error, status 1, nothing changed. Unknown disk as above.
// - "partitionDisk <disk> [count] <scheme> (<format> <name> <size>)...": the disk's volumes leave
//   the table (and the remembered list); the partitions other than "Free Space" are mounted in
//   order as diskNs1, diskNs2 ... at <root>/Volumes/<name>; prints "Finished partitioning on
//   diskN", status 0. A name that is empty, "." or "..", or holds "/" fails with status 1.
// - Any other verb: answered from "Verbs", else no output and status 0.
// A missing or malformed disk argument prints a usage line on standard error, status 1.
namespace diskutil_standin {

// Copies the built stand-in to <root>/usr/sbin/diskutil (mode 0755). False when it cannot.
bool install(const std::string& root);

// Every recorded call, oldest first, each the argument vector without the program name.
std::vector<std::vector<std::string>> recordedCalls(const std::string& root);

// Writes the fixture file: the busy knob and verbs answered from the fixture.
struct VerbAnswer {
    std::string verb;
    std::string output;
    int status = 0;
};
bool writeFixture(const std::string& root, bool unmountBusy, const std::vector<VerbAnswer>& answers = {});

// The paths above.
std::string callsPath(const std::string& root);
std::string unmountedPath(const std::string& root);
std::string fixturePath(const std::string& root);

// Arguments as one line of the calls file (a JSON array), and back. parseCallLine answers an
// empty list for a line that is not such an array.
std::string callLine(const std::vector<std::string>& arguments);
std::vector<std::string> parseCallLine(const std::string& line);

}  // namespace diskutil_standin
