#pragma once

#include <QLayout>
#include <QList>
#include <QRect>

// Lays out one row of the shortcut panel from three items, added in this order: the icon, the
// text block and the buttons block. The icon stands at the left and the text beside it; the
// buttons stand at the right of the text while the text keeps at least kTextWidthBesideButtons
// there, and under the text otherwise. Everything in a band is centred vertically. The row's
// height follows the text's height for the width it gets (hasHeightForWidth), and its minimum
// width is that of the narrower arrangement, so a row never gets less than its parts need.
class EventRowLayout : public QLayout {
public:
    static constexpr int kTextWidthBesideButtons = 180;

    explicit EventRowLayout(QWidget* parent = nullptr);
    ~EventRowLayout() override;

    // Whether the buttons stand beside the text at this width of the row.
    bool buttonsBesideText(int width) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Placement {
        QRect icon;
        QRect text;
        QRect buttons;
        int height = 0;
    };

    // Where the items go in a row of this width, from its top left corner; given a height
    // taller than needed, the bands share the extra space as their centring says.
    Placement place(int width, int height = 0) const;
    bool complete() const { return mItems.size() == 3; }
    int textMinimumWidth() const;
    int textHeight(int width) const;

    QList<QLayoutItem*> mItems;
};
