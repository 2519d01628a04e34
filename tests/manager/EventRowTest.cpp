// The shortcut panel's row pieces: the eliding label and the row layout that puts the buttons
// beside the text or under it.

#include "manager/views/ElidedLabel.h"
#include "manager/views/EventRowLayout.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

TEST(ElidedLabelTest, ShowsWhatFitsAndTheWholeTextAsToolTipWhileElided)
{
    ElidedLabel label;
    const std::string text = "Quarterly summary of every drive in the studio";
    label.setFullText(QString::fromStdString(text));
    label.show();
    // The width the full text asks for, used below as the point where eliding ends.
    const int whole = label.sizeHint().width();
    // The minimum is that of an empty label, so a long text never keeps a row from getting
    // narrower.
    EXPECT_EQ(label.minimumSizeHint().width(), ElidedLabel().minimumSizeHint().width());

    label.resize(whole, label.sizeHint().height());
    EXPECT_EQ(label.text().toStdString(), text);
    EXPECT_TRUE(label.toolTip().isEmpty());

    label.resize(whole / 3, label.height());
    EXPECT_NE(label.text().toStdString(), text);
    // 0x2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), label.width());
    EXPECT_EQ(label.toolTip().toStdString(), text);
    EXPECT_EQ(label.fullText().toStdString(), text);

    // Growing back restores the whole text, which works only if the label elides from its full
    // text and not from what it last showed.
    label.resize(whole, label.height());
    EXPECT_EQ(label.text().toStdString(), text);
    EXPECT_TRUE(label.toolTip().isEmpty());

    label.setFullText(QStringLiteral("home"));
    EXPECT_EQ(label.text().toStdString(), "home");
}

// A row as the shortcut panel builds it: a 64-point icon, a text block with a wrapped label and
// a fixed buttons block.
class EventRowLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        icon->setFixedSize(64, 64);
        auto* textLayout = new QVBoxLayout(text);
        textLayout->setContentsMargins(0, 0, 0, 0);
        wrapped->setWordWrap(true);
        // Ignored keeps the label's own width out of the sums, so the text block can shrink to the
        // space that is left.
        wrapped->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        wrapped->setText(QStringLiteral("This file doesn't look openable. This shortcut probably won't work."));
        textLayout->addWidget(wrapped);
        // The 200 by 60 here, like the margins and spacing below, comes back as plain numbers in
        // the tests' sums.
        buttons->setFixedSize(200, 60);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->setSpacing(10);
        layout->addWidget(icon);
        layout->addWidget(text);
        layout->addWidget(buttons);
    }

    // Lays the row out at this width and its height for that width.
    void layOut(int width)
    {
        row.resize(width, row.heightForWidth(width));
        layout->activate();
        // The row is never shown, so its geometry is set directly instead of waiting for a resize
        // event.
        layout->setGeometry(row.rect());
    }

    // Has to be declared before the pointers: they are initialised in this order with the row as
    // parent, and the row deletes them at the end.
    QWidget row;
    QWidget* icon = new QWidget(&row);
    QWidget* text = new QWidget(&row);
    QLabel* wrapped = new QLabel(text);
    QWidget* buttons = new QWidget(&row);
    EventRowLayout* layout = new EventRowLayout(&row);
};

TEST_F(EventRowLayoutTest, ButtonsStandBesideTheTextWhereItKeepsItsWidthElseUnderIt)
{
    // Left margin, icon, gap, text, gap, buttons and right margin: 300 plus the text's width.
    const int besideFrom = 8 + 64 + 10 + EventRowLayout::kTextWidthBesideButtons + 10 + 200 + 8;
    struct Case {
        int width;
        bool beside;
    };
    // The limit itself still counts as beside, and one point less moves the buttons under the
    // text.
    for (const Case& tried : { Case { besideFrom + 200, true }, Case { besideFrom, true }, Case { besideFrom - 1, false },
             Case { layout->minimumSize().width(), false } }) {
        SCOPED_TRACE(tried.width);
        layOut(tried.width);
        EXPECT_EQ(layout->buttonsBesideText(tried.width), tried.beside);
        EXPECT_EQ(icon->geometry().topLeft().x(), 8);
        EXPECT_EQ(text->x(), 8 + 64 + 10);
        if (tried.beside) {
            // QRect::right() is the last point inside, one less than x plus width: in a row 600
            // wide the buttons end at 591.
            EXPECT_EQ(buttons->geometry().right(), tried.width - 8 - 1);
            EXPECT_EQ(text->geometry().right() + 1 + 10, buttons->x());
        } else {
            EXPECT_EQ(buttons->x(), text->x());
            // Under the text, the buttons also have to clear the icon, which may reach lower than
            // a short text.
            EXPECT_GE(buttons->y(), std::max(icon->geometry().bottom(), text->geometry().bottom()) + 1 + 10);
        }
        EXPECT_GE(text->height(), wrapped->heightForWidth(text->width()));
        EXPECT_LE(std::max(buttons->geometry().bottom(), text->geometry().bottom()), row.height() - 4 - 1);
        EXPECT_LE(buttons->geometry().right(), tried.width - 8 - 1);
    }
}

TEST_F(EventRowLayoutTest, TheMinimumWidthHoldsTheIconAndTheButtonsUnderTheText)
{
    const int minimum = 8 + 64 + 10 + 200 + 8;
    EXPECT_EQ(layout->minimumSize().width(), minimum);
    EXPECT_TRUE(layout->hasHeightForWidth());
    // At the minimum of 290 the text gets 290 - 82 - 8 = 200. If it needs 50 in height, the icon's
    // 64 counts, giving 4 + 64 + 10 + 60 + 4 = 142.
    EXPECT_EQ(layout->heightForWidth(minimum), 4 + std::max(64, wrapped->heightForWidth(200)) + 10 + 60 + 4);
    EXPECT_EQ(layout->minimumSize().height(), layout->heightForWidth(minimum));
}

}  // namespace
