// The drive list's and the users table's cells, painted into images.

#include "Controllers/DeviceController.h"
#include "Models/Device.h"
#include "Models/User.h"
#include "manager/views/CellPainting.h"
#include "manager/views/DeviceCell.h"
#include "manager/views/UserCell.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

// A white canvas larger than the row used in the drive tests, so that drawing outside the row's
// frame can be seen as well.
QImage blank()
{
    QImage image(220, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// True when the colours differ by at most tolerance in every channel.
bool near(QColor a, QColor b, int tolerance = 12)
{
    // Each channel is judged on its own and alpha is left out. The tolerance makes room for a
    // gradient, whose sampled pixel lies slightly past its end colour.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// True when some pixel of the rows from top to bottom (exclusive) is dark.
bool hasDarkPixels(const QImage& image, int top, int bottom)
{
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The limit of 100 out of 255 leaves out white and light greys, such as the pale edges
            // of smoothed letters.
            if (qGray(image.pixel(x, y)) < 100)
                return true;
        }
    }
    return false;
}

// Spans 10 to 190 across, leaving a margin on each side in which the highlight's overhang can be
// measured.
const QRectF kRow(10, 10, 180, DeviceCell::kRowHeight);

}  // namespace

// The label is chosen by the number at the start of the device id: "8198-2" is read as 8198 and
// gives "USB2.0". Ids without a label, whether in a gap of the table, past its end or without
// digits, fall back to the model set in the loop.
TEST(DeviceCellTest, SecondLineIsTheUsbLabelOfAKnownProductIdElseTheModel)
{
    struct Case {
        const char* deviceId;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        { "8192", "USB3.0", "first id of the table, a USB 3.0 product" },
        { "8240", "USB3.0", "last USB 3.0 product" },
        { "8196", "USB2.0", "a USB 2.0 product" },
        { "8198-2", "USB2.0", "only the leading digits count" },
        { "8195", "kyro", "inside the table without a label" },
        { "8255", "kyro", "just past the table" },
        { "1001", "kyro", "an id of another range" },
        { "drive", "kyro", "no digits at all" },
    };
    for (const Case& c : cases) {
        DeviceController controller(QStringLiteral("kyroStandard"), QString::fromLatin1(c.deviceId));
        controller.mDevice()->setModel(QStringLiteral("kyro"));
        EXPECT_EQ(DeviceCell::secondLine(*controller.mDevice()).toStdString(), c.expected) << c.why;
    }
}

TEST(DeviceCellTest, HighlightedRowIsTheGradientFromLeftToRight)
{
    DeviceController controller(QStringLiteral("kyroStandard"), QStringLiteral("1001"));
    controller.mDevice()->setModel(QStringLiteral("kyro"));
    QImage image = blank();
    {
        // The inner block ends the painter before the image is read; the later tests do the same.
        QPainter painter(&image);
        DeviceCell::drawWithFrame(painter, kRow, controller.mDevice(), true);
    }
    const int middle = int(kRow.center().y());
    // The row covers 10 to 190, and with the overhang the highlight covers pixels 9 to 191.
    // Columns 10 and 191 therefore lie at its two ends, and 8 and 193 are outside.
    EXPECT_TRUE(near(image.pixelColor(10, middle), CellPainting::highlightStart()));
    EXPECT_TRUE(near(image.pixelColor(191, middle), CellPainting::highlightEnd()));
    // The highlight starts a point left of the frame and ends two points right of it.
    EXPECT_EQ(image.pixelColor(8, middle), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(193, middle), QColor(Qt::white));
    // The white name is drawn over it.
    bool white = false;
    // Looks along one line through the name, 28 points above the row's bottom. One pure white
    // pixel is enough, since the gradient behind the text is not white there. No name is set in
    // this test, so it relies on the one a new device starts with.
    for (int x = 10; x < 190 && !white; ++x)
        white = image.pixelColor(x, int(kRow.bottom()) - 28) == QColor(Qt::white);
    EXPECT_TRUE(white);
}

TEST(DeviceCellTest, PlainRowDrawsPictureReflectionAndBothLinesWithoutHighlight)
{
    DeviceController controller(QStringLiteral("kyroStandard"), QStringLiteral("1001"));
    controller.mDevice()->setModel(QStringLiteral("kyro"));
    controller.mDevice()->setName(QStringLiteral("Photos"));
    QImage image = blank();
    {
        QPainter painter(&image);
        DeviceCell::drawWithFrame(painter, kRow, controller.mDevice(), false);
    }
    const int middle = int(kRow.center().y());
    // The same spot holds the start of the gradient in a highlighted row, so white here shows that
    // no highlight was drawn.
    EXPECT_EQ(image.pixelColor(10, middle), QColor(Qt::white));
    // Without an icon the search below would fail as well; this check tells a missing picture
    // apart from one that was not drawn.
    ASSERT_FALSE(controller.mDevice()->productIcon().isNull());
    // The picture lies centred from 3 to 51 points below the row's top.
    bool picture = false;
    // Searches only the middle column, which is enough because the picture is centred in the row.
    for (int y = int(kRow.y()) + 3; y < int(kRow.y()) + 51 && !picture; ++y)
        picture = image.pixelColor(int(kRow.center().x()), y) != QColor(Qt::white);
    EXPECT_TRUE(picture);
    const int bottom = int(kRow.bottom());
    // The two bands leave one row of pixels between them and do not overlap, so the name cannot
    // pass for the second line.
    EXPECT_TRUE(hasDarkPixels(image, bottom - 35, bottom - 16)) << "the name";
    EXPECT_TRUE(hasDarkPixels(image, bottom - 15, bottom)) << "the second line";
}

TEST(DeviceCellTest, DriveWithoutNameOrSecondLineDrawsNothingNotEvenTheHighlight)
{
    DeviceController controller(QStringLiteral("kyroStandard"), QStringLiteral("1001"));
    controller.mDevice()->setModel(QStringLiteral("kyro"));
    controller.mDevice()->setName(QString());
    // The whole image is compared with this copy, so a single stray pixel would fail the test. The
    // row is drawn highlighted to show that the highlight is left out too.
    const QImage untouched = blank();
    QImage image = blank();
    {
        QPainter painter(&image);
        DeviceCell::drawWithFrame(painter, kRow, controller.mDevice(), true);
    }
    EXPECT_EQ(image, untouched);

    controller.mDevice()->setName(QStringLiteral("Named"));
    // The id 1001 has no USB label, so without a model nothing is left for the second line. The
    // image can be used again because the first half left it blank.
    controller.mDevice()->setModel(QString());
    {
        QPainter painter(&image);
        DeviceCell::drawWithFrame(painter, kRow, controller.mDevice(), true);
    }
    EXPECT_EQ(image, untouched) << "no model and no USB label";
}

TEST(UserCellTest, AdministratorShowsTheSecondLineAnOrdinaryUserNone)
{
    // The last argument makes the first user an administrator and the second an ordinary one;
    // nothing else that matters here differs.
    User admin(QStringLiteral("alice"), QString(), true);
    User ordinary(QStringLiteral("bob"), QString(), false);
    const QRectF row(0, 0, 200, UserCell::kRowHeight);
    QImage adminImage(200, UserCell::kRowHeight, QImage::Format_ARGB32_Premultiplied);
    adminImage.fill(Qt::white);
    QImage ordinaryImage = adminImage;
    {
        QPainter painter(&adminImage);
        UserCell::drawWithFrame(painter, row, &admin, false);
    }
    {
        QPainter painter(&ordinaryImage);
        UserCell::drawWithFrame(painter, row, &ordinary, false);
    }
    // The row starts at 0, so its height is also its bottom edge, and the bands below are measured
    // up from there: the name from 45 to 27 points above it, the second line in the last 25.
    const int h = UserCell::kRowHeight;
    EXPECT_TRUE(hasDarkPixels(adminImage, h - 45, h - 27));
    // The ordinary user's name must be in the same band, which shows that it does not move down to
    // fill the empty second line.
    EXPECT_TRUE(hasDarkPixels(ordinaryImage, h - 45, h - 27));
    EXPECT_TRUE(hasDarkPixels(adminImage, h - 25, h));
    EXPECT_FALSE(hasDarkPixels(ordinaryImage, h - 25, h));
}

TEST(UserCellTest, HighlightUsesTheThickerTopLineAndAnUnnamedUserDrawsNothing)
{
    User user(QStringLiteral("alice"), QString(), false);
    // The row starts 4 points down and the image is 8 points taller than a row, so the line above
    // the row falls inside the image.
    const QRectF row(0, 4, 200, UserCell::kRowHeight);
    QImage image(200, UserCell::kRowHeight + 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        UserCell::drawWithFrame(painter, row, &user, true);
    }
    // Pixel row 3 lies just above the row's top at 4, so the line has to reach beyond the frame.
    EXPECT_TRUE(near(image.pixelColor(100, 3), CellPainting::highlightLine()));
    EXPECT_TRUE(near(image.pixelColor(2, 30), CellPainting::highlightStart()));

    User unnamed(1);
    // The name is cleared explicitly, so the test does not depend on what a user built from a
    // number alone is called.
    unnamed.setMName(QString());
    QImage empty(200, UserCell::kRowHeight, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::white);
    const QImage untouched = empty;
    {
        QPainter painter(&empty);
        // Drawn highlighted on purpose: an image that stays blank shows that neither the text nor
        // the highlight was painted.
        UserCell::drawWithFrame(painter, QRectF(0, 0, 200, UserCell::kRowHeight), &unnamed, true);
    }
    EXPECT_EQ(empty, untouched);
}
