/*
 * Checks the image helpers by building tiny pictures with known colours, passing them through one
 * function and reading single pixels back. Expected values follow from simple blending arithmetic,
 * with small tolerances for rounding. Reflection is checked for mirroring, fading and the height
 * of its band; the other helpers for placement, coverage and opacity. Null images are passed in
 * throughout, and the question mark test also depends on a picture file that it writes halfway
 * through.
 */
#include "ZVMacUtilities/qt/RVReflectedImage.h"
#include "ZVMacUtilities/qt/ZVImageAdditions.h"

#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"

#include <QPainter>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// 10 wide, 20 high, opaque, each row its own red level (row r has red 10 * r).
QImage rowImage()
{
    // The highest level is 10 * 19 = 190, within the 255 limit. Neighbouring rows differ by 10,
    // more than the tolerance of 8 used below, so being one row off is noticed.
    QImage image(10, 20, QImage::Format_ARGB32);
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            image.setPixelColor(column, row, QColor(10 * row, 50, 200));
    return image;
}

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

}  // namespace

TEST(ReflectedImage, RowsMirroredAndFadingFromHalfOpacity)
{
    const QImage source = rowImage();
    const QImage reflection = reflectedImage(source, 1.0f);
    ASSERT_EQ(reflection.size(), source.size());
    // Above any possible alpha, so the first row passes the check that opacity never rises.
    int previousAlpha = 256;
    for (int row = 0; row < reflection.height(); ++row) {
        const QColor pixel = reflection.pixelColor(3, row);
        // Sampled at the middle of each row: row 0 gives 127.5 * 0.975 = 124, row 19 gives 127.5 *
        // 0.025 = 3.
        const double expectedAlpha = 127.5 * (1.0 - (row + 0.5) / reflection.height());
        EXPECT_NEAR(pixel.alpha(), expectedAlpha, 4.0) << "row " << row;
        EXPECT_LE(pixel.alpha(), previousAlpha) << "row " << row;
        previousAlpha = pixel.alpha();
        // At low alpha, rounding distorts the recovered colour too much to compare it.
        if (pixel.alpha() >= 32) {
            // The colour is the source's row counted from the bottom.
            EXPECT_NEAR(pixel.red(), 10 * (source.height() - 1 - row), 8) << "row " << row;
            EXPECT_NEAR(pixel.blue(), 200, 8) << "row " << row;
        }
    }
}

TEST(ReflectedImage, TheFractionSetsTheBand)
{
    const QImage source = rowImage();
    const QImage none = reflectedImage(source, 0.0f);
    ASSERT_EQ(none.size(), source.size());
    for (int row = 0; row < none.height(); ++row)
        EXPECT_EQ(none.pixelColor(0, row).alpha(), 0) << "row " << row;

    // The fade now spans rows 0 to 9. The same formula over 10 rows gives 127.5 * 0.95 = 121 for
    // row 0, inside the tolerance around 124.
    const QImage half = reflectedImage(source, 0.5f);
    EXPECT_NEAR(half.pixelColor(0, 0).alpha(), 124, 4);
    EXPECT_GT(half.pixelColor(0, 5).alpha(), 0);
    for (int row = 10; row < half.height(); ++row)
        EXPECT_EQ(half.pixelColor(0, row).alpha(), 0) << "row " << row;

    EXPECT_TRUE(reflectedImage(QImage(), 0.5f).isNull());
}

TEST(ImageAdditions, BadgePositions)
{
    const QImage image = solid(40, 20, Qt::white);
    const QImage badge = solid(8, 8, Qt::red);
    // The badge covers half the width and height; the point is the centre of the badge in
    // image coordinates (y down).
    const struct {
        int position;
        QPoint centre;
    } cases[] = {
        { 0, { 20, 10 } }, { 1, { 20, 5 } }, { 2, { 10, 5 } }, { 3, { 30, 5 } }, { 4, { 10, 10 } },
        { 5, { 20, 15 } }, { 6, { 10, 15 } }, { 7, { 30, 15 } }, { 8, { 30, 10 } }, { 9, { 10, 15 } }, { -1, { 10, 15 } },
    };
    // Values without a place of their own, here 9 and -1, land bottom left like position 6.
    for (const auto& item : cases) {
        const QImage badged = ZVBadgeImage(image, badge, item.position);
        ASSERT_EQ(badged.size(), image.size());
        int redPixels = 0;
        for (int y = 0; y < badged.height(); ++y)
            for (int x = 0; x < badged.width(); ++x)
                redPixels += badged.pixelColor(x, y) == QColor(Qt::red);
        // Exactly 200 red pixels means the badge was scaled to 20 by 10 and no part was cut off.
        EXPECT_EQ(redPixels, 20 * 10) << "position " << item.position;
        EXPECT_EQ(badged.pixelColor(item.centre), QColor(Qt::red)) << "position " << item.position;
    }
    EXPECT_TRUE(ZVBadgeImage(QImage(), badge, 0).isNull());
    EXPECT_EQ(ZVBadgeImage(image, QImage(), 0), image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(ImageAdditions, DisableVeilsOnlyWhatIsDrawn)
{
    // One opaque pixel beside transparent ones: the veil must tint the first and leave the others
    // fully transparent.
    QImage image = solid(4, 1, Qt::transparent);
    image.setPixelColor(0, 0, Qt::black);
    const QImage disabled = ZVDisableImage(image);
    EXPECT_EQ(disabled.pixelColor(0, 0).alpha(), 255);
    EXPECT_NEAR(disabled.pixelColor(0, 0).red(), 96, 3);  // black under grey 0.75 at half opacity
    EXPECT_EQ(disabled.pixelColor(1, 0).alpha(), 0);
    EXPECT_TRUE(ZVDisableImage(QImage()).isNull());
}

TEST(ImageAdditions, QuestionMarkFromTheNotFoundPicture)
{
    const QImage image = solid(4, 4, Qt::black);
    // These two checks must run before the picture is saved, because they cover the case where
    // none is found: the image comes back unchanged, and a null one stays null.
    EXPECT_EQ(ZVAddQuestionMarkToImage(image), image);
    EXPECT_TRUE(ZVAddQuestionMarkToImage(QImage()).isNull());

    const std::string picture = platform::systemPath("/System/Library/CoreServices/Dock.app/Contents/Resources/notfound.png");
    std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
    ASSERT_TRUE(solid(2, 2, Qt::white).save(QString::fromStdString(picture), "PNG"));
    const QImage marked = ZVAddQuestionMarkToImage(image);
    EXPECT_NEAR(marked.pixelColor(3, 3).red(), 191, 3);  // white at 0.75 over black
    // Once the picture exists, a null image yields the picture at its own size instead of a null
    // result.
    EXPECT_EQ(ZVAddQuestionMarkToImage(QImage()).size(), QSize(2, 2));
}
