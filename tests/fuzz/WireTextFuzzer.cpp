// libFuzzer target for the dispatcher wire-text reader: any input either reads or is refused with
// an exception; a text that reads gives the fields the archive library reads from it, and is
// written (as the archive library writes it) and read back to the same fields.
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherMessageArchive.h"


#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

namespace {

bool sameFields(const DispatcherMessage& a, const DispatcherMessage& b)
{
    return a.getCommand() == b.getCommand() && a.getArguments() == b.getArguments()
        && a.getReceiver() == b.getReceiver() && a.getReceiverRootName() == b.getReceiverRootName()
        && a.getReplyTo() == b.getReplyTo() && a.getReplyToRootName() == b.getReplyToRootName();
}

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::optional<DispatcherMessage> read;
    try {
        read.emplace(input);
    } catch (const std::exception&) {
        return 0;
    }

    DispatcherMessage byArchive("", {}, "", "", "", "");
    try {
        std::istringstream stream(input);
        stream.imbue(std::locale::classic());
        boost::archive::text_iarchive archive(stream, boost::archive::no_codecvt);
        archive >> byArchive;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the archive library refuses: %s\n", error.what());
        std::abort();
    }
    if (!sameFields(*read, byArchive))
        fail("the archive library reads other fields");

    const std::string written = read->serializedData();
    std::ostringstream archived;
    archived.imbue(std::locale::classic());
    archived << "22 serialization::archive 9 ";
    {
        boost::archive::text_oarchive archive(archived, boost::archive::no_header | boost::archive::no_codecvt);
        archive << byArchive;
    }
    if (archived.str() != written)
        fail("written text differs from the archive library's");
    try {
        DispatcherMessage again(written);
        if (again.serializedData() != written || !sameFields(again, *read))
            fail("written text reads back differently");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "written text refused: %s\n", error.what());
        std::abort();
    }
    return 0;
}
