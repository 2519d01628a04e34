/*
 * Computes the whole arrangement in place(), which the size hints, heightForWidth and setGeometry
 * share, so a promised height and the final geometry come from the same arithmetic. The items are
 * found by their position in mItems, and until there are three of them the layout reports no size
 * and moves nothing.
 */
#include "EventRowLayout.h"

#include <algorithm>

namespace {

// Positions in mItems, so they must match the order in which the items are added.
enum Item { kIcon, kText, kButtons };

}  // namespace

EventRowLayout::EventRowLayout(QWidget* parent)
    : QLayout(parent)
{
}

EventRowLayout::~EventRowLayout()
{
    // The layout owns its items, though not the widgets inside them. They go here because the base
    // destructor can no longer reach this class's takeAt.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void EventRowLayout::addItem(QLayoutItem* item)
{
    mItems.append(item);
    invalidate();
}

QLayoutItem* EventRowLayout::itemAt(int index) const
{
    return index >= 0 && index < mItems.size() ? mItems.at(index) : nullptr;
}

QLayoutItem* EventRowLayout::takeAt(int index)
{
    if (index < 0 || index >= mItems.size())
        return nullptr;
    QLayoutItem* item = mItems.takeAt(index);
    invalidate();
    return item;
}

int EventRowLayout::count() const
{
    return int(mItems.size());
}

int EventRowLayout::textMinimumWidth() const
{
    return mItems[kText]->minimumSize().width();
}

int EventRowLayout::textHeight(int width) const
{
    QLayoutItem* text = mItems[kText];
    return text->hasHeightForWidth() ? text->heightForWidth(width) : text->sizeHint().height();
}

bool EventRowLayout::buttonsBesideText(int width) const
{
    if (!complete())
        return false;
    const QMargins margins = contentsMargins();
    // A text whose own minimum exceeds 180 raises the threshold. With side margins of 8, spacing
    // 10, an icon 32 wide and buttons 90 wide, it is 8 + 32 + 10 + 180 + 10 + 90 + 8 = 338.
    const int text = std::max(kTextWidthBesideButtons, textMinimumWidth());
    return width >= margins.left() + mItems[kIcon]->sizeHint().width() + spacing() + text + spacing()
            + mItems[kButtons]->sizeHint().width() + margins.right();
}

EventRowLayout::Placement EventRowLayout::place(int width, int height) const
{
    const QMargins margins = contentsMargins();
    const QSize icon = mItems[kIcon]->sizeHint();
    const QSize buttons = mItems[kButtons]->sizeHint();
    const int textLeft = margins.left() + icon.width() + spacing();
    const bool beside = buttonsBesideText(width);
    const int textWidth = std::max(0, width - margins.right() - textLeft - (beside ? buttons.width() + spacing() : 0));
    const int text = textHeight(textWidth);

    const int below = beside ? 0 : spacing() + buttons.height();
    const int natural = std::max({ icon.height(), text, beside ? buttons.height() : 0 });
    // The band is the strip holding the icon, the text and, when beside, the buttons; it takes all
    // the spare height. With vertical margins of 4 and a tallest item of 48, a height of 76 gives
    // a band of 68, and that item starts at 4 + (68 - 48) / 2 = 14. The default height of 0 leaves
    // 48.
    const int band = std::max(natural, height - margins.top() - margins.bottom() - below);
    const auto centred = [&](int itemHeight) { return margins.top() + (band - itemHeight) / 2; };

    Placement placement;
    placement.icon = QRect(QPoint(margins.left(), centred(icon.height())), icon);
    placement.text = QRect(textLeft, centred(text), textWidth, text);
    placement.buttons = beside
        ? QRect(QPoint(width - margins.right() - buttons.width(), centred(buttons.height())), buttons)
        : QRect(QPoint(textLeft, margins.top() + band + spacing()), buttons);
    placement.height = margins.top() + band + below + margins.bottom();
    return placement;
}

QSize EventRowLayout::minimumSize() const
{
    if (!complete())
        return QSize();
    const QMargins margins = contentsMargins();
    // Text and buttons share one column here, so the wider of the two counts, not their sum.
    const int width = margins.left() + mItems[kIcon]->sizeHint().width() + spacing()
        + std::max(textMinimumWidth(), mItems[kButtons]->sizeHint().width()) + margins.right();
    return QSize(width, place(width).height);
}

QSize EventRowLayout::sizeHint() const
{
    if (!complete())
        return QSize();
    const QMargins margins = contentsMargins();
    const int text = std::max(kTextWidthBesideButtons, mItems[kText]->sizeHint().width());
    const int width = margins.left() + mItems[kIcon]->sizeHint().width() + spacing() + text + spacing()
        + mItems[kButtons]->sizeHint().width() + margins.right();
    return QSize(width, place(width).height);
}

bool EventRowLayout::hasHeightForWidth() const
{
    return complete();
}

int EventRowLayout::heightForWidth(int width) const
{
    return complete() ? place(width).height : -1;
}

Qt::Orientations EventRowLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

void EventRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (!complete())
        return;
    const Placement placement = place(rect.width(), rect.height());
    // place() works from the row's own corner, so each rectangle is moved to where the row lies.
    mItems[kIcon]->setGeometry(placement.icon.translated(rect.topLeft()));
    mItems[kText]->setGeometry(placement.text.translated(rect.topLeft()));
    mItems[kButtons]->setGeometry(placement.buttons.translated(rect.topLeft()));
}
