/*
 * Checks the property list helpers, from single values up to whole preference files. One sample
 * dictionary with nested levels and non-ASCII text is built, written or copied, and read back
 * against the same expectations. PlistPtr owns a tree and frees it, while a bare plist_t is
 * borrowed from a tree that must stay alive. The later tests go through PreferenceDomain, where a
 * second object shows that changes reach the file.
 */
#include "platform/PlistPtr.h"
#include "platform/PreferenceDomain.h"
#include "platform/PropertyListFile.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace platform;

namespace {

// "Sauvegarde d'été" in Japanese and French, with an emoji: every UTF-8 length.
const std::string kText = "Sauvegarde d'\xC3\xA9t\xC3\xA9 \xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97 \xF0\x9F\x92\xBE";

// {drive: {Event_ButtonClicked: {action: kText, count: 3}}, flag: true, kText: "key"}
PlistPtr sampleDictionary()
{
    // Built from the inside out: each dictionary is filled before it is moved into its parent,
    // since its pointer is given up by the move.
    PlistPtr root = plistNewDictionary();
    PlistPtr drive = plistNewDictionary();
    PlistPtr event = plistNewDictionary();
    plistDictSet(event.get(), "action", PlistPtr(plist_new_string(kText.c_str())));
    plistDictSet(event.get(), "count", PlistPtr(plist_new_uint(3)));
    plistDictSet(drive.get(), "Event_ButtonClicked", std::move(event));
    plistDictSet(root.get(), "drive", std::move(drive));
    plistDictSet(root.get(), "flag", PlistPtr(plist_new_bool(1)));
    // The non-ASCII text serves as a key as well as a value, so both paths through the encoders
    // are covered.
    plistDictSet(root.get(), kText, PlistPtr(plist_new_string("key")));
    return root;
}

std::string binaryOf(plist_t node)
{
    // plist_to_bin allocates the buffer and the caller frees it. The length must be passed on
    // because binary lists contain zero bytes, at which a C string would end.
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::string result(bytes, length);
    free(bytes);
    return result;
}

void expectSample(plist_t root)
{
    // The assertion below leaves this helper only, not the calling test.
    const plist_t event = plistDictItemOfType(plistDictItemOfType(root, "drive", PLIST_DICT), "Event_ButtonClicked", PLIST_DICT);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(plistStringValue(plistDictItem(event, "action")), kText);
    // The fallbacks, -1 here and false below, differ from the expected values, so a missing item
    // cannot pass for a right one.
    EXPECT_EQ(plistIntegerValue(plistDictItem(event, "count"), -1), 3);
    EXPECT_TRUE(plistBoolValue(plistDictItem(root, "flag"), false));
    EXPECT_EQ(plistStringValue(plistDictItem(root, kText)), "key");
}

}  // namespace

TEST(PlistPtr, ReadsXmlAndBinaryFilesWithNestedDictionariesAndNonAsciiText)
{
    const PlistPtr sample = sampleDictionary();
    for (const auto& [name, bytes] : { std::pair<std::string, std::string> { "xml", plistXml(sample.get()) },
             { "binary", binaryOf(sample.get()) } }) {
        SCOPED_TRACE(name);
        const std::string path = Sandbox::current().folder() + "/sample-" + name + ".plist";
        testing_support::writeFile(path, bytes);
        PlistPtr content;
        ASSERT_EQ(readDictionaryPlist(path, content), PropertyListRead::Parsed);
        expectSample(content.get());
        // Comparing the XML of the whole trees also catches extra or changed items that
        // expectSample does not look at.
        EXPECT_EQ(plistXml(content.get()), plistXml(sample.get()));
    }
}

TEST(PlistPtr, FilesThatHoldNoDictionaryReadAsEmpty)
{
    // An empty file counts as missing, not as damaged. The array is well-formed but still
    // unreadable here, because the root has to be a dictionary.
    const struct {
        const char* name;
        const char* bytes;  // null: no file
        PropertyListRead expected;
    } cases[] = {
        { "missing", nullptr, PropertyListRead::Missing },
        { "empty", "", PropertyListRead::Missing },
        { "garbage", "this is no property list", PropertyListRead::Unreadable },
        { "array", "<plist version=\"1.0\"><array><string>a</string></array></plist>", PropertyListRead::Unreadable },
        { "cut short", "<plist version=\"1.0\"><dict><key>a</key><string>b", PropertyListRead::Unreadable },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = Sandbox::current().folder() + "/" + test.name + ".plist";
        if (test.bytes)
            testing_support::writeFile(path, test.bytes);
        PlistPtr content;
        EXPECT_EQ(readDictionaryPlist(path, content), test.expected);
        // With an output argument the caller gets an empty dictionary to work with even on
        // failure; the form that returns the list answers null instead.
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(plist_get_node_type(content.get()), PLIST_DICT);
        EXPECT_EQ(plist_dict_get_size(content.get()), 0u);
        EXPECT_EQ(readDictionaryPlist(path), nullptr);
        // Reading leaves a bad file as it was; moving it aside is something PreferenceDomain does,
        // as the last test shows.
        if (test.bytes) {
            EXPECT_EQ(testing_support::readFile(path), test.bytes);
        }
    }
}

TEST(PlistPtr, TypedReadersAnswerTheFallbackForOtherTypes)
{
    // The fallbacks are "fallback", true and -7. As true is also the fallback, it is the rows
    // "false" and "zero" that prove a truth value was really read. The negative row stores -5 as
    // the unsigned 2^64 - 5 and must get -5 back. A real is cut towards zero, 41.9 to 41, while
    // 1e300 does not fit a long long and gives -7.
    const struct {
        const char* name;
        plist_t node;  // taken over below
        std::string text;
        bool truth;
        long long number;
    } cases[] = {
        { "null", nullptr, "fallback", true, -7 },
        { "string", plist_new_string(kText.c_str()), kText, true, -7 },
        { "true", plist_new_bool(1), "fallback", true, 1 },
        { "false", plist_new_bool(0), "fallback", false, 0 },
        { "zero", plist_new_uint(0), "fallback", false, 0 },
        { "negative", plist_new_uint(static_cast<uint64_t>(-5LL)), "fallback", true, -5 },
        { "real", plist_new_real(41.9), "fallback", true, 41 },
        { "huge real", plist_new_real(1e300), "fallback", true, -7 },
        { "dictionary", plist_new_dict(), "fallback", true, -7 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Takes ownership of the raw node from the table, so each one is freed at the end of its
        // round.
        const PlistPtr node(test.node);
        EXPECT_EQ(plistStringValue(node.get(), "fallback"), test.text);
        EXPECT_EQ(plistBoolValue(node.get(), true), test.truth);
        EXPECT_EQ(plistIntegerValue(node.get(), -7), test.number);
    }
}

TEST(PlistPtr, CopiesAreIndependentAndSettingTakesTheValueOver)
{
    const PlistPtr original = sampleDictionary();
    PlistPtr copy = plistCopy(original.get());
    plistDictSet(copy.get(), "flag", PlistPtr(plist_new_bool(0)));
    // Setting null removes the key. Doing it two levels down shows that the copy is deep: a shared
    // inner dictionary would lose the event in the original too.
    plistDictSet(plistDictItem(copy.get(), "drive"), "Event_ButtonClicked", nullptr);
    expectSample(original.get());
    EXPECT_FALSE(plistBoolValue(plistDictItem(copy.get(), "flag"), true));
    EXPECT_EQ(plistDictItem(plistDictItem(copy.get(), "drive"), "Event_ButtonClicked"), nullptr);

    // Null and empty input give null or empty results, so callers need no check of their own
    // before these calls.
    EXPECT_EQ(plistCopy(nullptr), nullptr);
    EXPECT_EQ(plistXml(nullptr), "");
    EXPECT_EQ(plistParse(""), nullptr);
    // Setting into something that is no dictionary leaves it alone (and frees the value).
    const PlistPtr text(plist_new_string("text"));
    plistDictSet(text.get(), "key", PlistPtr(plist_new_string("value")));
    EXPECT_EQ(plistStringValue(text.get()), "text");
    EXPECT_EQ(plistDictItem(text.get(), "key"), nullptr);
    EXPECT_TRUE(plistArrayItems(text.get()).empty());
}

TEST(PlistPtr, ArrayItemsAreBorrowedInOrder)
{
    const PlistPtr array = plistParse("<plist version=\"1.0\"><array><string>a</string><integer>2</integer>"
                                      "<dict><key>k</key><true/></dict></array></plist>");
    // The items point into the array and are not freed here; they are valid as long as the array
    // lives.
    const auto items = plistArrayItems(array.get());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(plistStringValue(items[0]), "a");
    EXPECT_EQ(plistIntegerValue(items[1], 0), 2);
    EXPECT_TRUE(plistBoolValue(plistDictItem(items[2], "k"), false));
}

TEST(PreferenceDomainPlist, AnotherDomainObjectReadsTheFileAfresh)
{
    PreferenceDomain domain("com.zerva.both", PreferenceUser::Current);
    // No file has been written yet, and a missing value reads as null.
    EXPECT_EQ(domain.valuePlist("drive"), nullptr);
    const PlistPtr sample = sampleDictionary();
    // The node is lent: sample still owns it and frees it at the end of the test.
    ASSERT_TRUE(domain.setValuePlist("drive", plistDictItem(sample.get(), "drive")));
    // The function edits the content already stored, so "drive" stays and the file ends up with
    // three keys.
    ASSERT_TRUE(domain.updatePlist([&](plist_t content) {
        plistDictSet(content, "flag", PlistPtr(plist_new_bool(1)));
        plistDictSet(content, kText, PlistPtr(plist_new_string("key")));
    }));

    // Another object (as another process would) reads the file afresh.
    const PreferenceDomain again("com.zerva.both", PreferenceUser::Current);
    // The temporary returned by readPlist lives until the end of the full statement, which keeps
    // the borrowed root valid during the call.
    expectSample(again.readPlist().get());
    EXPECT_EQ(plistStringValue(again.valuePlist(kText).get()), "key");
    EXPECT_EQ(plist_dict_get_size(again.readPlist().get()), 3u);

    ASSERT_TRUE(domain.setValuePlist(kText, plistNewString("changed").get()));
    // This object was made before the change and still sees it, so values are read from the file
    // rather than remembered.
    EXPECT_EQ(plistStringValue(again.valuePlist(kText).get()), "changed");
    // Null removes the key, as in plistDictSet, and the check below shows that "drive" survives
    // these edits whole.
    ASSERT_TRUE(domain.setValuePlist("flag", nullptr));
    EXPECT_EQ(again.valuePlist("flag"), nullptr);
    EXPECT_EQ(plistIntegerValue(plistDictItem(plistDictItem(plistDictItem(again.readPlist().get(), "drive"),
                                                   "Event_ButtonClicked"), "count"), 0), 3);
}

TEST(PreferenceDomainPlist, UnreadableFileReadsAsAnEmptyDictionaryAndIsMovedAside)
{
    PreferenceDomain domain("com.zerva.brokenc", PreferenceUser::Current);
    testing_support::writeFile(domain.filePath(), "<plist><dict><key>a</key>");
    // This read does two things: it answers an empty dictionary and renames the damaged file with
    // the ending ".unreadable", so its bytes are kept and not overwritten by a later save.
    const PlistPtr content = domain.readPlist();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(plist_dict_get_size(content.get()), 0u);
    EXPECT_EQ(testing_support::readFile(domain.filePath() + ".unreadable"), "<plist><dict><key>a</key>");
}
