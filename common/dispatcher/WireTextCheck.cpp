#include "WireTextCheck.h"

#include <boost/archive/archive_exception.hpp>

#include <cstdint>
#include <limits>

namespace {

using boost::archive::archive_exception;

constexpr std::string_view kSignature = "serialization::archive";
constexpr std::uint64_t kLastLibraryVersion = 9;
// From this library version on, a list carries the version of its elements.
constexpr std::uint64_t kFirstVersionWithItemVersion = 4;

[[noreturn]] void refuse(archive_exception::exception_code code, const char* why)
{
    throw archive_exception(code, why);
}

// Walks the tokens the way the archive reader takes them: white space before a number, one byte
// skipped after a string's length, then exactly that many bytes.
class WireTextScanner {
public:
    explicit WireTextScanner(const std::string& text) : mText(text) {}

    bool number(std::uint64_t& value)
    {
        while (mPosition < mText.size() && isBlank(mText[mPosition]))
            ++mPosition;
        const std::size_t start = mPosition;
        value = 0;
        while (mPosition < mText.size() && mText[mPosition] >= '0' && mText[mPosition] <= '9') {
            const unsigned digit = static_cast<unsigned>(mText[mPosition] - '0');
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++mPosition;
        }
        return mPosition > start;
    }

    // A string's length and bytes; the last field may end early (its bytes then read as zeros).
    void string(bool last)
    {
        std::uint64_t length = 0;
        if (!number(length))
            refuse(archive_exception::input_stream_error, "missing string length");
        if (mPosition < mText.size())
            ++mPosition;  // the separating byte
        const std::uint64_t remaining = mText.size() - mPosition;
        if (length <= remaining) {
            mPosition += static_cast<std::size_t>(length);
            return;
        }
        if (!last || length > mText.size())
            refuse(archive_exception::input_stream_error, "string length beyond the text");
        mPosition = mText.size();
    }

    // The tracking flag and version of a class; a tracked class would carry an object id the format
    // does not have.
    void classInfo()
    {
        std::uint64_t tracking = 0;
        std::uint64_t version = 0;
        if (!number(tracking) || !number(version) || version > std::numeric_limits<unsigned>::max())
            refuse(archive_exception::input_stream_error, "missing class information");
        if (tracking != 0)
            refuse(archive_exception::input_stream_error, "tracked class");
    }

    std::size_t position() const { return mPosition; }
    std::size_t remaining() const { return mText.size() - mPosition; }
    void skip(std::size_t count) { mPosition += count; }
    const std::string& text() const { return mText; }

private:
    static bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    const std::string& mText;
    std::size_t mPosition = 0;
};

std::uint64_t checkHeader(WireTextScanner& scanner)
{
    std::uint64_t length = 0;
    if (!scanner.number(length) || length != kSignature.size())
        refuse(archive_exception::invalid_signature, nullptr);
    if (scanner.remaining() > 0)
        scanner.skip(1);
    if (scanner.remaining() < kSignature.size()
        || scanner.text().compare(scanner.position(), kSignature.size(), kSignature) != 0)
        refuse(archive_exception::invalid_signature, nullptr);
    scanner.skip(kSignature.size());
    std::uint64_t version = 0;
    if (!scanner.number(version))
        refuse(archive_exception::input_stream_error, "missing library version");
    if (version > kLastLibraryVersion)
        refuse(archive_exception::unsupported_version, nullptr);
    return version;
}

}  // namespace

void checkWireText(const std::string& text)
{
    WireTextScanner scanner(text);
    const std::uint64_t version = checkHeader(scanner);

    scanner.classInfo();  // the message
    scanner.string(false);  // command
    scanner.classInfo();  // the argument list
    std::uint64_t count = 0;
    if (!scanner.number(count))
        refuse(archive_exception::input_stream_error, "missing argument count");
    if (version >= kFirstVersionWithItemVersion) {
        std::uint64_t itemVersion = 0;
        if (!scanner.number(itemVersion) || itemVersion > std::numeric_limits<unsigned>::max())
            refuse(archive_exception::input_stream_error, "missing element version");
    }
    if (count > scanner.remaining())
        refuse(archive_exception::input_stream_error, "argument count beyond the text");
    for (std::uint64_t index = 0; index < count; ++index)
        scanner.string(false);
    scanner.string(false);  // receiver
    scanner.string(false);  // receiver root name
    scanner.string(false);  // reply-to
    scanner.string(true);  // reply-to root name
}
