// The rounded box: its title path (tab or full bar), title rectangle, painting and redraw rules.

#include "manager/views/RoundedBox.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// Counts the redraws the box asks for.
class CountingBox : public RoundedBox {
public:
    // Keeps a running total that is not reset between steps, so checks compare with the sum so far
    // or with a value read just before.
    int redraws = 0;

protected:
    void redraw() override
    {
        // Counts first and then forwards, so the box still behaves as it does without the counter.
        ++redraws;
        RoundedBox::redraw();
    }
};

QImage paint(RoundedBox& box)
{
    // The image has exactly the box's size, so widget coordinates serve as pixel coordinates.
    // Black fill keeps spots the box leaves unpainted at a known colour.
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    box.render(&image);
    return image;
}

// The title path's width within the box's inset bounds.
qreal titlePathWidth(const RoundedBox& box)
{
    // One point is taken off each side: a box 300 wide gives bounds from 1 to 299, the 298
    // expected for a full bar.
    const QRectF bounds(1, 1, box.width() - 2, box.height() - 2);
    return box.titlePathWithinRect(bounds, RoundedBox::kCornerRadius, box.titleRect()).boundingRect().width();
}

}  // namespace

TEST(RoundedBoxTest, DefaultsAreTheDocumentedOnes)
{
    RoundedBox box;
    EXPECT_EQ(box.borderWidth(), 2);
    EXPECT_EQ(box.titleColor(), QColor(Qt::white));
    // QColor compares its stored channels exactly, so the defaults have to round to the same
    // channel values as these fractions.
    EXPECT_EQ(box.gradientStartColor(), QColor::fromRgbF(0.92f, 0.92f, 0.92f));
    EXPECT_EQ(box.gradientEndColor(), QColor::fromRgbF(0.82f, 0.82f, 0.82f));
    EXPECT_EQ(box.backgroundColor(), QColor::fromRgbF(0.90f, 0.90f, 0.90f));
    EXPECT_TRUE(box.titleFont().bold());
    EXPECT_FALSE(box.drawsFullTitleBar());
    EXPECT_FALSE(box.selected());
    EXPECT_TRUE(box.drawsGradientBackground());
}

TEST(RoundedBoxTest, TitleSitsOnATabUnlessAFullBarIsAskedOrTheBoxIsNarrow)
{
    RoundedBox box;
    box.resize(300, 100);
    box.setTitle(QStringLiteral("Group"));
    // A tab ends soon after its short title, so its path stays below half of the 300 points.
    EXPECT_LT(titlePathWidth(box), 150);
    box.setDrawsFullTitleBar(true);
    EXPECT_NEAR(titlePathWidth(box), 298, 0.5);

    // Less than 20 points between the box's and the title's width: a full bar even without the flag.
    box.setDrawsFullTitleBar(false);
    // int() cuts the fraction, so the box exceeds the title by more than 18 and at most 19 points.
    // With a title of 40.6 the box is 59 wide, 18.4 more, which is under the limit of 20.
    box.resize(int(box.titleRect().width()) + 19, 100);
    EXPECT_NEAR(titlePathWidth(box), box.width() - 2, 0.5);
}

TEST(RoundedBoxTest, TitleWiderThanTheBoxIsCutToTheBoxLessPadding)
{
    RoundedBox box;
    box.resize(120, 80);
    box.setTitle(QStringLiteral("A title far wider than its box can show"));
    // The 2 is the default border width and the 4 the padding, taken off on both sides: 120 - 12
    // leaves 108. The left edge follows from the same sum, 2 + 4 = 6.
    EXPECT_EQ(box.titleRect().width(), 120 - 2 * (2 + 4));
    EXPECT_EQ(box.titleRect().x(), 6);
}

TEST(RoundedBoxTest, PaintsTheTabInTheBorderColourOrTheSelectionColour)
{
    RoundedBox box;
    box.resize(300, 100);
    box.setTitle(QStringLiteral("Group"));
    // Inside the tab, right of the title's text; the text's top lies twice the border width down.
    const QRectF title = box.titleRect();
    const int x = int(title.right()) + 2;
    const int y = int(4 + title.height() / 2);
    EXPECT_EQ(paint(box).pixelColor(x, y), box.borderColor());
    // Right of the tab lies the background.
    EXPECT_NE(paint(box).pixelColor(280, y), box.borderColor());
    box.setDrawsFullTitleBar(true);
    // The same pixel that showed background beside the tab now shows the bar, which proves that
    // the flag moved the title's end.
    EXPECT_EQ(paint(box).pixelColor(280, y), box.borderColor());

    box.setSelected(true);
    // The highlight is taken from the Active group by name, so the expected colour does not depend
    // on whether the box's window is active.
    EXPECT_EQ(paint(box).pixelColor(x, y), box.palette().color(QPalette::Active, QPalette::Highlight));
}

TEST(RoundedBoxTest, ZeroBorderWidthDrawsNoOutline)
{
    RoundedBox box;
    box.resize(200, 100);
    // A flat white background gives the pixel one exact colour to compare; a gradient would make
    // it depend on the height.
    box.setDrawsGradientBackground(false);
    box.setBackgroundColor(Qt::white);
    // Column 1 lies within the border of width 2, and row 60 is well below the title. With width 0
    // the same pixel belongs to the background.
    EXPECT_EQ(paint(box).pixelColor(1, 60), box.borderColor());
    box.setBorderWidth(0);
    EXPECT_EQ(paint(box).pixelColor(1, 60), QColor(Qt::white));
}

TEST(RoundedBoxTest, GradientAndBackgroundColoursRedrawOnlyWhileTheyAreShown)
{
    CountingBox box;
    // Setters are checked against the mode they are called in: the gradient is on by default, so
    // this change is stored without a redraw, while the two gradient colours below bring the total
    // to 2.
    box.setBackgroundColor(Qt::red);
    EXPECT_EQ(box.redraws, 0) << "background colour while the gradient is on";
    box.setGradientStartColor(Qt::blue);
    box.setGradientEndColor(Qt::green);
    EXPECT_EQ(box.redraws, 2);

    box.setDrawsGradientBackground(false);
    EXPECT_EQ(box.redraws, 3);
    box.setGradientStartColor(Qt::yellow);
    EXPECT_EQ(box.redraws, 3) << "gradient colour while the gradient is off";
    box.setBackgroundColor(Qt::cyan);
    EXPECT_EQ(box.redraws, 4);

    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // its own type and the braced list could not be deduced.
    for (auto change : { +[](CountingBox& b) { b.setTitle(QStringLiteral("T")); },
                         +[](CountingBox& b) { b.setBorderColor(Qt::black); },
                         +[](CountingBox& b) { b.setTitleColor(Qt::black); },
                         +[](CountingBox& b) { b.setSelected(true); },
                         +[](CountingBox& b) { b.setDrawsFullTitleBar(true); } }) {
        const int before = box.redraws;
        change(box);
        EXPECT_EQ(box.redraws, before + 1);
    }
}
