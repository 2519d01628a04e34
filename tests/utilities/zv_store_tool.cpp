// A small program for the event-action store tests: the store used from another process.
//
//   zv_store_tool set <device> <event> <key> <value>
//   zv_store_tool get <device> <event> <key>          prints the value
//   zv_store_tool has <device>                        prints 1 or 0
//   zv_store_tool hammer <device> <event> <prefix> <count>
//       sets <prefix><i> = <i> for i from 0 to count - 1, one SetKey call each
//   zv_store_tool write-binary <device> <event> <key> <value>
//       writes the whole store file as a binary property list with libplist alone

#include "ZVMacUtilities/ZVPreferenceHelpers.h"
#include "platform/SystemRoot.h"

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int writeBinaryStore(const char* device, const char* event, const char* key, const char* value)
{
    plist_t eventDictionary = plist_new_dict();
    plist_dict_set_item(eventDictionary, key, plist_new_string(value));
    plist_t deviceDictionary = plist_new_dict();
    plist_dict_set_item(deviceDictionary, event, eventDictionary);
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, device, deviceDictionary);

    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    const std::string folder = platform::homePath("Library/Preferences");
    platform::makeFolders(folder, 0700);
    const std::string path = folder + "/com.zerva.eventsactions.launcher.plist";
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes, 1, length, file) == length;
    const bool closed = file && std::fclose(file) == 0;
    plist_to_bin_free(bytes);
    return written && closed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "set" && argc == 6)
        return SetKey(argv[2], argv[3], argv[4], argv[5]) ? 0 : 1;
    if (command == "get" && argc == 5) {
        std::fputs(GetKey(argv[2], argv[3], argv[4]).c_str(), stdout);
        return 0;
    }
    if (command == "has" && argc == 3) {
        std::fputs(HasDevice(argv[2]) ? "1" : "0", stdout);
        return 0;
    }
    if (command == "hammer" && argc == 6) {
        const int count = std::atoi(argv[5]);
        for (int index = 0; index < count; ++index) {
            if (!SetKey(argv[2], argv[3], argv[4] + std::to_string(index), std::to_string(index)))
                return 1;
        }
        return 0;
    }
    if (command == "write-binary" && argc == 6)
        return writeBinaryStore(argv[2], argv[3], argv[4], argv[5]);
    std::fputs("usage: zv_store_tool set|get|has|hammer|write-binary ...\n", stderr);
    return 2;
}
