// libFuzzer target for the dispatcher wire-text reader: any input either reads or is refused with
// an exception, and a text that reads is written and read back to the same fields.
#include "DispatcherMessage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::optional<DispatcherMessage> read;
    try {
        read.emplace(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    const std::string written = read->serializedData();
    try {
        DispatcherMessage again(written);
        if (again.serializedData() != written || again.getArguments() != read->getArguments()
            || again.getReplyToRootName() != read->getReplyToRootName()) {
            std::fprintf(stderr, "written text reads back differently\n");
            std::abort();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "written text refused: %s\n", error.what());
        std::abort();
    }
    return 0;
}
