/*
 * Combines two sources into editingEnded: the field's returnPressed signal and its focus-out
 * events, seen through an event filter. Pressing Return and then leaving the field reports twice,
 * so receivers must cope with a repeat.
 */
#include "EditingEndWatcher.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>

namespace {

// Focus reasons of a focus that leaves the window's widgets for a while only.
bool leavesForAWhile(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
}

}  // namespace

EditingEndWatcher::EditingEndWatcher(QLineEdit* field)
    : QObject(field)
    , mField(field)
{
    field->installEventFilter(this);
    connect(field, &QLineEdit::returnPressed, this, &EditingEndWatcher::editingEnded);
}

bool EditingEndWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mField && event->type() == QEvent::FocusOut) {
        const QWidget* next = QApplication::focusWidget();
        // No focus widget at all counts as the same window, so focus that is simply cleared also
        // ends editing.
        const bool sameWindow = !next || next->window() == mField->window();
        if (!leavesForAWhile(static_cast<QFocusEvent*>(event)->reason()) && sameWindow)
            emit editingEnded();
    }
    // The event is only observed; passing it on lets the field do its own focus handling.
    return QObject::eventFilter(watched, event);
}
