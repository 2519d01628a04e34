// The five value transformers and the registry that finds them by name.

#include "Models/LockState.h"
#include "manager/views/ValueTransformers.h"

#include <gtest/gtest.h>

#include <QIcon>

namespace {

// One row of the table test. The transformer is looked up by name and called with input, and the
// result must equal expected; why goes into the failure message, because several rows share a
// transformer name.
struct Case {
    const char* transformer;
    QVariant input;
    QVariant expected;
    const char* why;
};

}  // namespace

// The registry is reached through static functions, so what one test registers would still be
// there for the next. Every test here therefore starts with the startup transformers and leaves
// the registry empty.
class ValueTransformersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first drops whatever code outside this fixture had registered, so the startup
        // set is the sole starting point.
        ValueTransformers::clear();
        ValueTransformers::registerStartupTransformers();
    }
    void TearDown() override { ValueTransformers::clear(); }
};

TEST_F(ValueTransformersTest, Tables)
{
    // The inputs come from lockStateText because the transformers work on the state's text, not on
    // the enum. A change of wording there reaches these rows by itself.
    const QString locked = lockStateText(LockState::Locked);
    const QString unlocked = lockStateText(LockState::Unlocked);
    // Empty input is not treated alike: the file name and event rows give back an invalid
    // QVariant, while the description row gives "...", the same answer as for a disabled device.
    // The last row finds a transformer by its class name although it is not registered.
    const Case cases[] = {
        { "FileNameFromPath", QStringLiteral("/Users/me/Report.final.pdf"), QStringLiteral("Report.final"), "last extension only" },
        { "FileNameFromPath", QStringLiteral("/Volumes/Backups"), QStringLiteral("Backups"), "a folder without extension" },
        { "FileNameFromPath", QStringLiteral("/Volumes/Backups/"), QStringLiteral("Backups"), "a trailing slash" },
        { "FileNameFromPath", QStringLiteral("/home/.profile"), QStringLiteral(".profile"), "a hidden file has no extension" },
        { "FileNameFromPath", QVariant(), QVariant(), "nothing" },
        { "LockedStatusDescription", locked,
          QStringLiteral("This device is encrypted and currently locked. A password is needed in order to access the data."), "locked" },
        { "LockedStatusDescription", unlocked,
          QStringLiteral("This device is encrypted and currently unlocked. You can lock the device to protect your data."), "unlocked" },
        { "LockedStatusDescription", lockStateText(LockState::Disabled), QStringLiteral("..."), "disabled" },
        { "LockedStatusDescription", QVariant(), QStringLiteral("..."), "nothing" },
        { "EventIDValueTransformer", QStringLiteral("Event_ButtonClicked"), QStringLiteral("Button click:"), "click" },
        { "EventIDValueTransformer", QStringLiteral("Event_ButtonClicked_Long"), QStringLiteral("Button long click:"), "long click" },
        { "EventIDValueTransformer", QStringLiteral("Event_Other"), QStringLiteral("Event_Other"), "unknown name unchanged" },
        { "EventIDValueTransformer", QVariant(), QVariant(), "nothing" },
        { "NumberFromLockedStatus", unlocked, 1, "unlocked" },
        { "NumberFromLockedStatus", locked, 0, "locked" },
        { "UppercaseValueTransformer", QStringLiteral("Backup"), QStringLiteral("BACKUP"), "by class name, unregistered" },
    };
    for (const Case& c : cases) {
        const ValueTransformer transformer = ValueTransformers::valueTransformerForName(QString::fromLatin1(c.transformer));
        // A name that is not found gives a transformer that tests false and must not be called, so
        // the table stops at such a row and later rows do not run.
        ASSERT_TRUE(transformer) << c.transformer;
        EXPECT_EQ(transformer(c.input), c.expected) << c.transformer << ": " << c.why;
    }
}

TEST_F(ValueTransformersTest, IconFromPathGivesAnIconForAFileAndForNothing)
{
    const QVariant file = ValueTransformers::transform(QStringLiteral("IconFromPath"), QStringLiteral("/bin/sh"));
    // Nothing as input must still give an icon that is not null. For the file just the type of the
    // result is checked.
    const QVariant none = ValueTransformers::transform(QStringLiteral("IconFromPath"), QVariant());
    ASSERT_TRUE(file.canConvert<QIcon>());
    ASSERT_TRUE(none.canConvert<QIcon>());
    EXPECT_FALSE(none.value<QIcon>().isNull());
}

TEST_F(ValueTransformersTest, RegistryFindsByNameAndLeavesUnknownNamesAlone)
{
    EXPECT_FALSE(ValueTransformers::valueTransformerForName(QStringLiteral("NoSuchTransformer")));
    // transform hands the input back when the name is unknown, here 7 for 7; a caller who needs to
    // know whether the name exists has to ask valueTransformerForName.
    EXPECT_EQ(ValueTransformers::transform(QStringLiteral("NoSuchTransformer"), 7), QVariant(7));
    ValueTransformers::setValueTransformer(QStringLiteral("Doubling"), [](const QVariant& v) { return v.toInt() * 2; });
    EXPECT_EQ(ValueTransformers::transform(QStringLiteral("Doubling"), 21), QVariant(42));
    // Clearing removes the startup transformers too, not just the one added above. TearDown then
    // clears the empty registry once more.
    ValueTransformers::clear();
    EXPECT_FALSE(ValueTransformers::valueTransformerForName(QStringLiteral("FileNameFromPath")));
}
