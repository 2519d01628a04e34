// The alerts panel's five transformers, found in the registry by their class names.

#include "manager/views/AlertValueTransformers.h"
#include "manager/views/ValueTransformers.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace {

// One row of the table: the class name to look up, the input, the expected result with its type,
// and a reason that ends up in the test's name.
struct TransformCase {
    const char* transformer;
    QVariant value;
    QVariant expected;
    const char* reason;
};

// GoogleTest finds this function through the type's namespace. Without it, a failing row would be
// printed as raw bytes.
void PrintTo(const TransformCase& entry, std::ostream* out)
{
    *out << entry.transformer << ": " << entry.reason;
}

// Runs its one test body once for each row of the table below.
class AlertValueTransformersTest : public ::testing::TestWithParam<TransformCase> {
protected:
    // The registry holds nothing registered: the five are found by class name alone.
    void SetUp() override { ValueTransformers::clear(); }
};

TEST_P(AlertValueTransformersTest, TransformsByClassName)
{
    const TransformCase& entry = GetParam();
    const ValueTransformer transformer = ValueTransformers::valueTransformerForName(QString::fromLatin1(entry.transformer));
    // Stops the row here when the name is not found, because the result is called in the next
    // step.
    ASSERT_TRUE(transformer);
    const QVariant result = transformer(entry.value);
    // The expected value decides how to compare: colours by their exact channels, everything else
    // by its text.
    if (entry.expected.typeId() == QMetaType::QColor)
        EXPECT_EQ(result.value<QColor>(), entry.expected.value<QColor>());
    else
        EXPECT_EQ(result.toString(), entry.expected.toString());
    // Needed beside the comparison above, because different types can share a text. A result
    // without any value also reads as an empty text and would pass for the empty string expected
    // of unlisted numbers.
    EXPECT_EQ(result.typeId(), entry.expected.typeId());
}

// Equality looks at 16-bit channels, so the way a colour is built matters: 0.5 is stored as 32768,
// while an 8-bit 128 becomes 32896 and would not be equal.
const QColor kGreen = QColor::fromRgbF(0, 0.5, 0, 1);
const QColor kRed = QColor::fromRgbF(1, 0, 0, 1);
const QColor kGray = QColor::fromRgbF(0.5, 0.5, 0.5, 1);
const QColor kOrange = QColor::fromRgbF(1, 0.5, 0, 1);

// The same number reads differently by kind: 1 is a healthy green disk but a raised red alert, and
// 0 is an unused grey disk but a normal green alert. Texts are read by their leading number, so "
// 12 disks" counts as 12, "Failing". An absent value counts as 0, and -1 marks an alert the drive
// does not have. Unlisted numbers give an empty text, and for alerts the colour black.
INSTANTIATE_TEST_SUITE_P(Tables, AlertValueTransformersTest, ::testing::Values(
    TransformCase { "RAIDDiskStatusValueTransformer", 8, QStringLiteral("Synchronizing"), "the number 8" },
    TransformCase { "RAIDDiskStatusValueTransformer", QStringLiteral("8"), QStringLiteral("Synchronizing"), "the text 8" },
    TransformCase { "RAIDDiskStatusValueTransformer", QStringLiteral(" 12 disks"), QStringLiteral("Failing"), "a text read as reply texts are" },
    TransformCase { "RAIDDiskStatusValueTransformer", 1, QStringLiteral("OK"), "healthy" },
    TransformCase { "RAIDDiskStatusValueTransformer", 2, QStringLiteral(""), "unlisted" },
    TransformCase { "RAIDDiskStatusValueTransformer", QVariant(), QStringLiteral("Not used"), "absent reads as 0" },
    TransformCase { "TemperatureAlertStatusValueTransformer", -1, QStringLiteral("N/A"), "no such alert" },
    TransformCase { "TemperatureAlertStatusValueTransformer", 0, QStringLiteral("OK"), "normal" },
    TransformCase { "TemperatureAlertStatusValueTransformer", 1, QStringLiteral("Overheating"), "raised" },
    TransformCase { "TemperatureAlertStatusValueTransformer", 2, QStringLiteral(""), "unlisted" },
    TransformCase { "FanAlertStatusValueTransformer", -1, QStringLiteral("N/A"), "no such alert" },
    TransformCase { "FanAlertStatusValueTransformer", 1, QStringLiteral("Fan stopped"), "raised" },
    TransformCase { "FanAlertStatusValueTransformer", 2, QStringLiteral(""), "unlisted" },
    TransformCase { "AlertStatusColorValueTransformer", 0, kGreen, "normal" },
    TransformCase { "AlertStatusColorValueTransformer", QVariant(), kGreen, "absent reads as 0" },
    TransformCase { "AlertStatusColorValueTransformer", 1, kRed, "raised" },
    TransformCase { "AlertStatusColorValueTransformer", -1, kGray, "no such alert" },
    TransformCase { "AlertStatusColorValueTransformer", 5, QColor(Qt::black), "unlisted" },
    TransformCase { "RAIDDiskStatusColorValueTransformer", 1, kGreen, "healthy" },
    TransformCase { "RAIDDiskStatusColorValueTransformer", 0, kGray, "not used" },
    TransformCase { "RAIDDiskStatusColorValueTransformer", 8, kOrange, "synchronizing" },
    TransformCase { "RAIDDiskStatusColorValueTransformer", QStringLiteral("12"), kRed, "failing, as text" }),
    [](const ::testing::TestParamInfo<TransformCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, while the reasons
        // contain blanks and commas, so the joined text passes through caseName.
        return testing_support::caseName(info.index, std::string(info.param.transformer) + " " + info.param.reason);
    });

TEST(AlertValueTransformers, AnUnlistedDiskStatusTakesTheStandardTextColour)
{
    // Kept out of the table because the expected colour depends on the application's palette and
    // is read while the test runs. The transformer is called directly here, without the registry.
    // Unlike this one, the alert colour transformer answers plain black for unlisted numbers.
    EXPECT_EQ(RAIDDiskStatusColorValueTransformer::transformedValue(3).value<QColor>(),
              QGuiApplication::palette().color(QPalette::Text));
}

}  // namespace
