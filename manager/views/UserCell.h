#pragma once

#include <QStyledItemDelegate>

class User;

// Draws one row of an encrypted drive's users table: the user's picture at the left, the name and
// "Administrator" (or nothing) beside it, over the selection's gradient when selected. A user
// without a name leaves the row empty. The row's user is the QObject* of UserRole.
class UserCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    static constexpr int UserRole = Qt::UserRole + 1;

    explicit UserCell(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static void drawWithFrame(QPainter& painter, const QRectF& frame, const User* user, bool highlighted);
};
