/*
 * Checks the text form of DispatcherMessage, a Boost text archive, in both directions. The first
 * tests compare serializedData() with literal texts, then build messages from texts and look at
 * the fields or at the archive_exception code. The last two use the Boost archive as a reference:
 * archiveText writes a message with it, archiveFields reads a text with it, and the results must
 * agree with the class's own. Fields, fieldsOf and expectSameFields carry the six values between
 * messages and comparisons. The tests share only constants and helper functions, and the one that
 * replaces the global locale puts it back.
 */
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherMessageArchive.h"

#include <boost/archive/archive_exception.hpp>
#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The literal texts below carry the byte lengths of both names, 43 for this one and 48 for the
// next. Changing either name means changing those lengths and the total of 216 as well.
const std::string kService = "com.zerva.drivestead.service.dispatcherroot";
const std::string kClientRoot = "/Applications/Example.app/Contents/MacOS/Example";

// The reference message for several tests. Its values also stand written out in the version 9 and
// version 3 texts below, so the two must change together.
DispatcherMessage setDeviceName()
{
    return DispatcherMessage("Command_SetDeviceName", { "Office Backup" }, "17", kService,
                             "InfoPanelController_client", kClientRoot);
}

// The members stand in the order in which the text holds the values, which is also the
// constructor's order.
struct Fields {
    std::string command;
    std::vector<std::string> arguments;
    std::string receiver, receiverRoot, replyTo, replyToRoot;
};

Fields fieldsOf(const DispatcherMessage& message)
{
    // Filled by position: five of the six values are strings, so a swapped pair would still
    // compile and show only as wrong fields.
    return { message.getCommand(),  message.getArguments(), message.getReceiver(),
             message.getReceiverRootName(), message.getReplyTo(), message.getReplyToRootName() };
}

// Uses EXPECT, not ASSERT, so one run reports every field that differs.
void expectSameFields(const DispatcherMessage& a, const DispatcherMessage& b)
{
    const Fields x = fieldsOf(a), y = fieldsOf(b);
    EXPECT_EQ(x.command, y.command);
    EXPECT_EQ(x.arguments, y.arguments);
    EXPECT_EQ(x.receiver, y.receiver);
    EXPECT_EQ(x.receiverRoot, y.receiverRoot);
    EXPECT_EQ(x.replyTo, y.replyTo);
    EXPECT_EQ(x.replyToRoot, y.replyToRoot);
}

}  // namespace

TEST(DispatcherMessageTest, WritesTheSetDeviceNameExampleByteForByte)
{
    DispatcherMessage message = setDeviceName();
    // After the 22-byte signature and version 9 come two class numbers, tracking and version, for
    // the message, then the command as length, space and bytes. The argument list has its own two
    // class numbers, its count 1 and an element version 0, then "13 Office Backup". The receiver,
    // its root, the reply-to and its root follow.
    const std::string expected
        = "22 serialization::archive 9 0 0 21 Command_SetDeviceName 0 0 1 0 13 Office Backup 2 17 43 "
          "com.zerva.drivestead.service.dispatcherroot 26 InfoPanelController_client 48 "
          "/Applications/Example.app/Contents/MacOS/Example\n";
    EXPECT_EQ(message.serializedData(), expected);
    EXPECT_EQ(message.serializedData().size(), 216u);
}

TEST(DispatcherMessageTest, WritesTheAnswerAndARootLevelCommand)
{
    DispatcherMessage answer("Command_SetDeviceName_Result", { "1" }, "InfoPanelController_client", kClientRoot, "", "");
    // An empty string is written as length 0, the space that ends the length, and no bytes. The
    // separator before the next value follows directly, which gives the two spaces in "0  0".
    EXPECT_EQ(answer.serializedData(),
              "22 serialization::archive 9 0 0 28 Command_SetDeviceName_Result 0 0 1 0 1 1 "
              "26 InfoPanelController_client 48 /Applications/Example.app/Contents/MacOS/Example 0  0 \n");

    DispatcherMessage locale("Command_SetLocale", { "fr" }, "", kService, "", kClientRoot);
    EXPECT_EQ(locale.serializedData(),
              "22 serialization::archive 9 0 0 17 Command_SetLocale 0 0 1 0 2 fr 0  "
              "43 com.zerva.drivestead.service.dispatcherroot 0  "
              "48 /Applications/Example.app/Contents/MacOS/Example\n");
}

TEST(DispatcherMessageTest, WritesEmptyArgumentsAndEmptyStrings)
{
    DispatcherMessage none("Command_GetDevices", {}, "Object_DeviceController", "r", "x", "c");
    // An empty list still writes its element version, so "0 0 0 0" is tracking, class version,
    // count and element version.
    EXPECT_EQ(none.serializedData(),
              "22 serialization::archive 9 0 0 18 Command_GetDevices 0 0 0 0 23 Object_DeviceController 1 r 1 x 1 c\n");

    DispatcherMessage empties("C", { "", "b" }, "o", "r", "", "");
    EXPECT_EQ(empties.serializedData(), "22 serialization::archive 9 0 0 1 C 0 0 2 0 0  1 b 1 o 1 r 0  0 \n");
    DispatcherMessage read(empties.serializedData());
    // The parentheses keep the comma between the braces from splitting the macro's argument.
    EXPECT_EQ(read.getArguments(), (std::vector<std::string> { "", "b" }));
}

TEST(DispatcherMessageTest, CountsLengthsInBytes)
{
    DispatcherMessage message("C", { "d\xC3\xA9j" }, "", "", "", "");  // "déj": three characters, four bytes
    // The space before the 4 matters: without it a length such as 14 would match too.
    EXPECT_NE(message.serializedData().find(" 4 d\xC3\xA9j "), std::string::npos);
}

TEST(DispatcherMessageTest, ReadsBackEveryKindOfField)
{
    // Lengths alone delimit strings, so spaces, line feeds, zero bytes and invalid UTF-8 must all
    // survive. The string with a zero byte needs its explicit size of 10, or it would end after
    // "nul".
    const std::vector<std::vector<std::string>> argumentLists = {
        {},
        { "" },
        { "two words", "line\nfeed", " leading and trailing ", "\n" },
        { std::string("nul\0inside", 10), "\xff\xfe not UTF-8", "d\xC3\xA9j\xC3\xA0 vu" },
        { std::string(70000, 'x') },
    };
    for (const auto& arguments : argumentLists) {
        DispatcherMessage written("Command X\n", arguments, "re ceiver", "root\nname", "", " ");
        DispatcherMessage read(written.serializedData());
        expectSameFields(written, read);
        // A plain comparison keeps a failure from printing the 70000-byte argument twice.
        EXPECT_TRUE(read.serializedData() == written.serializedData());
    }
}

TEST(DispatcherMessageTest, KeepsTheTextOnceBuilt)
{
    DispatcherMessage message = setDeviceName();
    const std::string& first = message.serializedData();
    const std::string& second = message.serializedData();
    // Compares addresses, not contents: a second string with equal text would fail here.
    EXPECT_EQ(&first, &second);
}

TEST(DispatcherMessageTest, WriteReadWriteGivesTheSameText)
{
    // Has to be a copy, since the message that built the text is a temporary and is gone after
    // this line.
    const std::string text = setDeviceName().serializedData();
    DispatcherMessage read(text);
    EXPECT_EQ(read.serializedData(), text);
    expectSameFields(read, setDeviceName());
}

TEST(DispatcherMessageTest, ReadsALibraryVersionThreeText)
{
    // Up to version 3 a list carries no element version.
    DispatcherMessage read(std::string(
        "22 serialization::archive 3 0 0 21 Command_SetDeviceName 0 0 1 13 Office Backup 2 17 43 "
        "com.zerva.drivestead.service.dispatcherroot 26 InfoPanelController_client 48 "
        "/Applications/Example.app/Contents/MacOS/Example\n"));
    expectSameFields(read, setDeviceName());
    // Writing does not repeat the version that was read: "3" becomes "9", and the list's "1 13
    // Office Backup" becomes "1 0 13 Office Backup".
    EXPECT_EQ(read.serializedData(), setDeviceName().serializedData());
}

TEST(DispatcherMessageTest, ReadsExtraWhiteSpaceBeforeNumbersAndIgnoresWhatFollows)
{
    // White space may be doubled or of another kind only before a number. After a length exactly
    // one character is skipped, and the string's bytes start right behind it.
    DispatcherMessage read(std::string("22 serialization::archive 9\n0\t0  1 C 0 0 1 0\r\n1 a 1 o 1 r 0  0 trailing junk"));
    EXPECT_EQ(read.getCommand(), "C");
    EXPECT_EQ(read.getArguments(), std::vector<std::string> { "a" });
    EXPECT_EQ(read.getReplyToRootName(), "");
}

TEST(DispatcherMessageTest, ReadsALastFieldCutShortWithZeroBytes)
{
    // The last length promises 6 bytes but 3 are left, so the rest is filled with zero bytes. A
    // middle field cut short is refused instead, as a test below shows.
    DispatcherMessage read(std::string("22 serialization::archive 9 0 0 1 C 0 0 0 0 1 o 1 r 0  6 abc"));
    EXPECT_EQ(read.getReplyToRootName(), std::string("abc\0\0\0", 6));

    // Even the space after the length may be absent, but the length itself may not: a text that
    // ends before it is refused.
    DispatcherMessage noBytes(std::string("22 serialization::archive 9 0 0 1 C 0 0 0 0 1 o 1 r 0  3"));
    EXPECT_EQ(noBytes.getReplyToRootName(), std::string(3, '\0'));
}

TEST(DispatcherMessageTest, RefusesBadTexts)
{
    using boost::archive::archive_exception;
    // A well-formed remainder, so that in the header cases only the signature or the version can
    // cause the refusal.
    const std::string body = " 0 0 1 C 0 0 0 0 1 o 1 r 0  0 \n";
    struct Case {
        const char* what;
        std::string text;
        archive_exception::exception_code code;
    };
    // The code tells how far reading got: a bad or absent signature gives invalid_signature, a
    // version above 9 such as 10 gives unsupported_version, and a fault after that gives
    // input_stream_error. The huge length and the count of 4000000000 must be refused although the
    // last field may otherwise be short.
    const Case cases[] = {
        { "version 10", "22 serialization::archive 10" + body, archive_exception::unsupported_version },
        { "version 18", "22 serialization::archive 18" + body, archive_exception::unsupported_version },
        { "wrong signature", "22 serialization::archivf 9" + body, archive_exception::invalid_signature },
        { "wrong signature length", "21 serialization::archive 9" + body, archive_exception::invalid_signature },
        { "no signature", "hello", archive_exception::invalid_signature },
        { "empty", "", archive_exception::invalid_signature },
        { "no version", "22 serialization::archive", archive_exception::input_stream_error },
        { "ends before a field's length", "22 serialization::archive 9 0 0 1 C 0 0 0 0 1 o 1 r 0 ",
          archive_exception::input_stream_error },
        { "a middle field cut short", "22 serialization::archive 9 0 0 1 C 0 0 1 0 9 ab", archive_exception::input_stream_error },
        { "a length beyond the text", "22 serialization::archive 9 0 0 1 C 0 0 0 0 1 o 1 r 0  99999999999999 ab",
          archive_exception::input_stream_error },
        { "a count beyond the text", "22 serialization::archive 9 0 0 1 C 0 0 4000000000 0 1 a",
          archive_exception::input_stream_error },
        { "a negative length", "22 serialization::archive 9 0 0 -1 C" + body, archive_exception::input_stream_error },
        { "a number too large", "22 serialization::archive 9 0 0 99999999999999999999999 C",
          archive_exception::input_stream_error },
        { "a tracked class", "22 serialization::archive 9 1 0 0 1 C 0 0 0 0 1 o 1 r 0  0 \n",
          archive_exception::input_stream_error },
        { "not a number", "22 serialization::archive 9 0 0 x", archive_exception::input_stream_error },
    };
    for (const Case& test : cases) {
        try {
            DispatcherMessage message(test.text);
            // Reached only when the constructor did not throw; without it an accepted text would
            // pass unnoticed.
            ADD_FAILURE() << test.what << ": accepted";
        } catch (const archive_exception& error) {
            EXPECT_EQ(error.code, test.code) << test.what << ": " << error.what();
        }
    }
}

TEST(DispatcherMessageTest, ReadsClassVersionsWithoutComparingThem)
{
    // The message has class version 7, the list class version 5 and its one element version 3. All
    // three are read past, while a tracking number of 1 is refused above.
    DispatcherMessage read(std::string("22 serialization::archive 9 0 7 1 C 0 5 1 3 1 a 1 o 1 r 0  0 \n"));
    EXPECT_EQ(read.getCommand(), "C");
    EXPECT_EQ(read.getArguments(), std::vector<std::string> { "a" });
    EXPECT_EQ(read.getReceiver(), "o");
}

TEST(DispatcherMessageTest, PrintsAllFields)
{
    DispatcherMessage message("Command_X", { "a", "b c" }, "obj", "root", "back", "home");
    // The root name is printed before the object name, the reverse of the constructor's order.
    EXPECT_EQ(message.Print(),
              "\nMessage{\n\tCommand=Command_X\n\tReceiver=root:obj\n\tReplyTo=home:back\n\tArguments (2) :\n"
              "\t\ta\n\t\tb c\n\t)\n}\n");
}

TEST(DispatcherMessageTest, MakesArgumentsFromTheUsedSlots)
{
    const std::string none = kNoDispatcherArg;
    struct Case {
        std::vector<std::string> slots;
        std::vector<std::string> expected;
    };
    // Unused slots are left out and the rest move up, so "a", none, "c" gives two arguments. An
    // empty string counts as a used slot and is kept.
    const Case cases[] = {
        { { "a", none, "c", none, none, none, none, none }, { "a", "c" } },
        { { none, none, none, none, none, none, none, none }, {} },
        { { "", none, none, none, none, none, none, "h" }, { "", "h" } },
        { { "1", "2", "3", "4", "5", "6", "7", "8" }, { "1", "2", "3", "4", "5", "6", "7", "8" } },
    };
    for (const Case& test : cases) {
        const auto& s = test.slots;
        EXPECT_EQ(MakeDispatcherArguments(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), test.expected);
    }
}

namespace {
// Groups thousands with dots, as some national locales do.
struct GroupingPunctuation : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits: a stream that picks up this locale writes 1500 as "1.500", which
    // would spoil a length.
    std::string do_grouping() const override { return "\3"; }
};
}  // namespace

TEST(DispatcherMessageTest, WritesAndReadsNumbersTheSameWhateverTheGlobalLocale)
{
    // global() returns the locale it replaces, kept here for the restore below. The new locale
    // owns the facet and deletes it.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new GroupingPunctuation));
    DispatcherMessage message("C", { std::string(1500, 'a') }, "", "", "", "");
    const std::string text = message.serializedData();
    std::vector<std::string> readBack;
    // An exception that left the test here would skip the restore, and later tests would run with
    // grouped numbers.
    try {
        readBack = DispatcherMessage(text).getArguments();
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    std::locale::global(saved);
    EXPECT_NE(text.find(" 1500 aaa"), std::string::npos);
    EXPECT_EQ(readBack, message.getArguments());
}

namespace {

// The text the archive library itself writes for message (its header says library version 9).
std::string archiveText(const DispatcherMessage& message)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    // Written by hand because the library would put its own version number here. The space at the
    // end is needed, as the archive sets no separator before its first value.
    stream << "22 serialization::archive 9 ";
    {
        // The inner block ends the archive's life before the text is taken, because its destructor
        // writes the final line feed. With no_codecvt the archive leaves the stream's classic
        // locale in place.
        boost::archive::text_oarchive archive(stream, boost::archive::no_header | boost::archive::no_codecvt);
        archive << message;
    }
    return std::move(stream).str();
}

// The fields the archive library itself reads from text; none when it refuses the text.
std::optional<Fields> archiveFields(const std::string& text)
{
    try {
        std::istringstream stream(text);
        stream.imbue(std::locale::classic());
        // Unlike the writer above, this archive handles the header itself, so a wrong signature or
        // version also ends in nullopt.
        boost::archive::text_iarchive archive(stream, boost::archive::no_codecvt);
        DispatcherMessage message("", {}, "", "", "", "");
        archive >> message;
        return fieldsOf(message);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

TEST(DispatcherMessageTest, WritesWhatTheArchiveLibraryWrites)
{
    // Covers the empty message, empty list elements, raw bytes and size: the last one carries 12
    // arguments of 12345 bytes, 148140 in all.
    const std::vector<DispatcherMessage> messages = {
        setDeviceName(),
        DispatcherMessage("", {}, "", "", "", ""),
        DispatcherMessage("C", { "", "", "" }, "", kService, "", ""),
        DispatcherMessage("Command_X", { "line\nfeed", " lead", "trail ", std::string("\0zero", 5), "d\xC3\xA9j\xC3\xA0" },
                          "17", kService, "Panel_client", kClientRoot),
        DispatcherMessage("Command_Big", std::vector<std::string>(12, std::string(12345, 'b')), "o", "r", "p", "q"),
    };
    for (DispatcherMessage message : messages)
        EXPECT_EQ(message.serializedData(), archiveText(message));
}

TEST(DispatcherMessageTest, ReadsEveryTextItAcceptsAsTheArchiveLibraryDoes)
{
    // Texts and every cut and many single-byte changes of them: whatever is accepted reads to the
    // fields the archive library reads.
    const std::vector<std::string> texts = {
        setDeviceName().serializedData(),
        DispatcherMessage("Command_SetDeviceName_Result", { "1", "" }, "InfoPanelController_client", kClientRoot, "", "")
            .serializedData(),
        "22 serialization::archive 3 0 0 1 C 0 0 2 1 a 2 bb 1 o 1 r 0  0 \n",
        "22 serialization::archive 9\n0\t0  1 C 0 0 1 0\r\n1 a 1 o 1 r 0  0 trailing junk",
        "22 serialization::archive 9 0 7 1 C 0 5 1 3 1 a 1 o 1 r 0  6 abc",
    };
    int accepted = 0;
    for (const std::string& base : texts) {
        std::vector<std::string> variants;
        // A text of n bytes gives n + 1 cuts, the whole text among them, and 7n changed copies:
        // 1729 variants for the 216-byte one.
        for (std::size_t at = 0; at <= base.size(); ++at) {
            variants.push_back(base.substr(0, at));
            // These bytes disturb separators, lengths, counts and class numbers. Many results stay
            // well formed: with the count of the first text set to 0, "Office Backup" becomes the
            // receiver, "17" its root, and the last field is left over as ignored text.
            for (const char replacement : { ' ', '\n', '0', '1', '3', 'x', '\0' }) {
                if (at == base.size())
                    continue;
                std::string changed = base;
                changed[at] = replacement;
                variants.push_back(changed);
            }
        }
        for (const std::string& text : variants) {
            std::optional<DispatcherMessage> read;
            try {
                // Only the constructor is guarded, and only against archive_exception; any other
                // exception fails the test.
                read.emplace(text);
            } catch (const boost::archive::archive_exception&) {
                // The check runs one way: a text refused here is skipped, even if the library
                // would read it.
                continue;
            }
            ++accepted;
            const std::optional<Fields> expected = archiveFields(text);
            // Must be an ASSERT, since the lines below dereference expected.
            ASSERT_TRUE(expected.has_value()) << "accepted what the archive library refuses: " << text;
            const Fields got = fieldsOf(*read);
            EXPECT_EQ(got.command, expected->command) << text;
            EXPECT_EQ(got.arguments, expected->arguments) << text;
            EXPECT_EQ(got.receiver, expected->receiver) << text;
            EXPECT_EQ(got.receiverRoot, expected->receiverRoot) << text;
            EXPECT_EQ(got.replyTo, expected->replyTo) << text;
            EXPECT_EQ(got.replyToRoot, expected->replyToRoot) << text;
        }
    }
    // Without this the test would also pass if every variant were refused and nothing had been
    // compared.
    EXPECT_GT(accepted, 0);
}
