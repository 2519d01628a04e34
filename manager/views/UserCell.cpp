/*
 * Paints user rows for an item view: paint() takes the user from the model and sets up the
 * painter, and drawWithFrame() does the drawing from its arguments alone.
 */
#include "UserCell.h"

#include "CellPainting.h"
#include "Models/User.h"

#include <QPainter>

UserCell::UserCell(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void UserCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    // The text rectangles start 50 in but are as wide as the row, so they reach past its right
    // edge; the clip cuts them off.
    painter->setClipRect(option.rect);
    // A missing or different object casts to null, which leaves the row empty.
    drawWithFrame(*painter, option.rect, qobject_cast<User*>(index.data(UserRole).value<QObject*>()),
                  option.state.testFlag(QStyle::State_Selected));
    painter->restore();
}

QSize UserCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, kRowHeight);
}

void UserCell::drawWithFrame(QPainter& painter, const QRectF& frame, const User* user, bool highlighted)
{
    if (!user || user->mName().isNull())
        return;
    const qreal x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    const QString second = user->isAdmin() ? tr("Administrator") : QString();
    if (highlighted)
        CellPainting::drawHighlight(painter, frame, 1.5);
    CellPainting::drawPicture(painter, user->mIcon(), x + 7, y + 41);
    // In a row 56 high the name's rectangle starts at 11 and the second line's at 31.
    CellPainting::drawLine(painter, user->mName(), QRectF(x + 50, y + h - 45, w, h),
                           CellPainting::systemFont(true, false), Qt::AlignLeft, highlighted);
    CellPainting::drawLine(painter, second, QRectF(x + 50, y + h - 25, w, h), CellPainting::systemFont(false, false),
                           Qt::AlignLeft, highlighted);
}
