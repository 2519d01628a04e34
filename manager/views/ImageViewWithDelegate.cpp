/*
 * Turns Qt's drag events on a label into delegate calls and hands the delegate's answer back
 * through the event.
 */
#include "ImageViewWithDelegate.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>

ImageViewWithDelegate::ImageViewWithDelegate(QWidget* parent)
    : QLabel(parent)
{
    // Without this Qt delivers no drag or drop events here.
    setAcceptDrops(true);
}

void ImageViewWithDelegate::dragEnterEvent(QDragEnterEvent* event)
{
    if (mDelegate && mDelegate->draggingEntered(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ImageViewWithDelegate::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (mDelegate)
        mDelegate->draggingExited(event);
}

void ImageViewWithDelegate::dropEvent(QDropEvent* event)
{
    // Short-circuiting keeps the order: a refused prepare skips perform, and either refusal skips
    // conclude.
    if (!mDelegate || !mDelegate->prepareForDragOperation(event) || !mDelegate->performDragOperation(event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    mDelegate->concludeDragOperation(event);
}
