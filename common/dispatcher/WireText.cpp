#include "WireText.h"

#include <boost/archive/archive_exception.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

using boost::archive::archive_exception;

constexpr std::string_view kSignature = "serialization::archive";
// The header and the message's class information (never tracked, version 0).
constexpr std::string_view kWriteHeader = "22 serialization::archive 9 0 0 ";
constexpr std::uint64_t kLastLibraryVersion = 9;
// From this library version on, a list carries the version of its elements.
constexpr std::uint64_t kFirstVersionWithItemVersion = 4;

[[noreturn]] void refuse(archive_exception::exception_code code, const char* why)
{
    throw archive_exception(code, why);
}

// Digits of value.
std::size_t digitCount(std::size_t value)
{
    std::size_t count = 1;
    for (; value >= 10; value /= 10)
        ++count;
    return count;
}

// Writes into a buffer sized beforehand.
class WireTextWriter {
public:
    explicit WireTextWriter(char* at) : mAt(at) {}

    void text(std::string_view value)
    {
        std::memcpy(mAt, value.data(), value.size());
        mAt += value.size();
    }
    void number(std::size_t value) { mAt = std::to_chars(mAt, mAt + kMaximumDigits, value).ptr; }
    // A string as the archive writes it: its byte length, one blank, its bytes.
    void string(const std::string& value)
    {
        number(value.size());
        *mAt++ = ' ';
        text(value);
    }
    void blank() { *mAt++ = ' '; }
    const char* end() const { return mAt; }

    static constexpr std::size_t kMaximumDigits = std::numeric_limits<std::size_t>::digits10 + 1;

private:
    char* mAt;
};

// The bytes a string takes in the text: its length's digits, one blank, its bytes.
std::size_t stringSize(const std::string& value)
{
    return digitCount(value.size()) + 1 + value.size();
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
        const char* const end = mText.data() + mText.size();
        const auto [stop, error] = std::from_chars(mText.data() + mPosition, end, value);
        if (error != std::errc())
            return false;
        mPosition = static_cast<std::size_t>(stop - mText.data());
        return true;
    }

    // A string's length and bytes into value; the last field may end early (its missing bytes then
    // read as zeros).
    void string(std::string& value, bool last)
    {
        std::uint64_t length = 0;
        if (!number(length))
            refuse(archive_exception::input_stream_error, "missing string length");
        if (mPosition < mText.size())
            ++mPosition;  // the separating byte
        const std::uint64_t remaining = mText.size() - mPosition;
        if (length <= remaining) {
            value.assign(mText, mPosition, static_cast<std::size_t>(length));
            mPosition += static_cast<std::size_t>(length);
            return;
        }
        if (!last || length > mText.size())
            refuse(archive_exception::input_stream_error, "string length beyond the text");
        value.assign(mText, mPosition, static_cast<std::size_t>(remaining));
        value.resize(static_cast<std::size_t>(length), '\0');
        mPosition = mText.size();
    }

    // The tracking flag and version of a class; a tracked class would carry an object id the format
    // does not have. The version is not compared with anything.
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

std::uint64_t readHeader(WireTextScanner& scanner)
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

std::string writeWireText(const std::string& command, const std::vector<std::string>& arguments,
                          const std::string& receiver, const std::string& receiverRootName,
                          const std::string& replyTo, const std::string& replyToRootName)
{
    const std::string* const addresses[] = { &receiver, &receiverRootName, &replyTo, &replyToRootName };
    constexpr std::string_view kListHeader = " 0 0 ";  // the list's class information
    constexpr std::string_view kItemVersion = " 0";
    std::size_t size = kWriteHeader.size() + stringSize(command) + kListHeader.size() + digitCount(arguments.size())
        + kItemVersion.size() + 1;  // the line feed
    for (const std::string& argument : arguments)
        size += 1 + stringSize(argument);
    for (const std::string* field : addresses)
        size += 1 + stringSize(*field);

    std::string text(size, '\0');
    WireTextWriter writer(text.data());
    writer.text(kWriteHeader);
    writer.string(command);
    writer.text(kListHeader);
    writer.number(arguments.size());
    writer.text(kItemVersion);
    for (const std::string& argument : arguments) {
        writer.blank();
        writer.string(argument);
    }
    for (const std::string* field : addresses) {
        writer.blank();
        writer.string(*field);
    }
    writer.text("\n");
    text.resize(static_cast<std::size_t>(writer.end() - text.data()));  // the size was exact; no change
    return text;
}

void readWireText(const std::string& text, WireTextFields& fields)
{
    WireTextScanner scanner(text);
    const std::uint64_t version = readHeader(scanner);

    scanner.classInfo();  // the message
    scanner.string(fields.command, false);
    scanner.classInfo();  // the argument list
    std::uint64_t count = 0;
    if (!scanner.number(count))
        refuse(archive_exception::input_stream_error, "missing argument count");
    if (version >= kFirstVersionWithItemVersion) {
        std::uint64_t itemVersion = 0;
        if (!scanner.number(itemVersion) || itemVersion > std::numeric_limits<unsigned>::max())
            refuse(archive_exception::input_stream_error, "missing element version");
    }
    // Every argument takes at least one byte, so a larger count cannot be right.
    if (count > scanner.remaining())
        refuse(archive_exception::input_stream_error, "argument count beyond the text");
    fields.arguments.clear();
    // An argument takes at least two bytes (a digit and the byte after it).
    fields.arguments.reserve(std::min(static_cast<std::size_t>(count), scanner.remaining() / 2 + 1));
    for (std::uint64_t index = 0; index < count; ++index)
        scanner.string(fields.arguments.emplace_back(), false);
    scanner.string(fields.receiver, false);
    scanner.string(fields.receiverRootName, false);
    scanner.string(fields.replyTo, false);
    scanner.string(fields.replyToRootName, true);
}
