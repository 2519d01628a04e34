/*
 * Decides whether a drag carries something that can be opened, and switches the box between three
 * looks as the drag enters, leaves or drops. acceptablePath makes the decision for both entering
 * and dropping, so the two agree. mEventIsSet remembers which look to return to when a drag ends
 * without a drop.
 */
#include "DropView.h"

#include "OpeningApplication.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

DropView::DropView(QWidget* parent)
    : RoundedBox(parent)
{
    setDefaults();
    setAcceptDrops(true);
    // Called directly because setEventIsSet(false) would return early, the flag being false
    // already.
    designNoEvent();
}

void DropView::setEventIsSet(bool isSet)
{
    if (isSet == mEventIsSet)
        return;
    mEventIsSet = isSet;
    isSet ? designEventIsSet() : designNoEvent();
}

// The three levels are grays from 0 (black) to 1 (white).
void DropView::design(qreal gradientStart, qreal gradientEnd, qreal background, bool selected)
{
    setGradientStartColor(QColor::fromRgbF(gradientStart, gradientStart, gradientStart, 1));
    setGradientEndColor(QColor::fromRgbF(gradientEnd, gradientEnd, gradientEnd, 1));
    setBackgroundColor(QColor::fromRgbF(background, background, background, 1));
    setSelected(selected);
}

void DropView::designMouseOver()
{
    design(1.0, 0.9, 0.98, true);
}

void DropView::designEventIsSet()
{
    design(1.0, 0.82, 0.95, false);
}

void DropView::designNoEvent()
{
    design(0.92, 0.75, 0.8, false);
}

QString DropView::acceptablePath(const QMimeData* data)
{
    if (!data)
        return QString();
    // Only the first URL counts. A local file needs an application that opens it and is not tried
    // as an address afterwards; plain text is looked at only when there are no URLs.
    const QList<QUrl> urls = data->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        const QString file = urls.first().toLocalFile();
        return OpeningApplication::applicationNameForPath(file) ? file : QString();
    }
    const QString address = !urls.isEmpty() ? urls.first().toString() : data->text();
    return OpeningApplication::isAddress(address) ? address : QString();
}

void DropView::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptablePath(event->mimeData()).isNull()) {
        event->ignore();
        return;
    }
    designMouseOver();
    // A link action tells the drag's source that its data is neither moved nor copied.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void DropView::dragLeaveEvent(QDragLeaveEvent* event)
{
    mPath = QString();
    mEventIsSet ? designEventIsSet() : designNoEvent();
    event->accept();
}

void DropView::dropEvent(QDropEvent* event)
{
    // Checked again on the drop itself; a refused drop leaves the stored path null.
    mPath = acceptablePath(event->mimeData());
    if (mPath.isNull()) {
        event->ignore();
        mEventIsSet ? designEventIsSet() : designNoEvent();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
    emit pathDropped(mPath);
    // Only the look changes here. mEventIsSet waits for setEventIsSet, and until then a drag that
    // leaves brings back the no-event look.
    designEventIsSet();
}
