#pragma once

#include "RoundedBox.h"

#include <QString>

class QMimeData;

// The drop zone of a shortcut event: accepts a file, folder or application that some application
// opens, or an address, dragged onto it, and reports the dropped path or address with
// pathDropped. Its look tells whether the event has an action (eventIsSet) and whether a drag
// hovers over it.
class DropView : public RoundedBox {
    Q_OBJECT
public:
    explicit DropView(QWidget* parent = nullptr);

    // The last dropped path or address; null after a drag left without dropping.
    QString path() const { return mPath; }
    void setPath(const QString& path) { mPath = path; }
    bool eventIsSet() const { return mEventIsSet; }
    // Shows the event-set or the no-event look when the value changes.
    void setEventIsSet(bool isSet);

    // The three looks.
    void designMouseOver();
    void designEventIsSet();
    void designNoEvent();

    // The path or address a drag carries, when the zone takes it; null otherwise.
    static QString acceptablePath(const QMimeData* data);

signals:
    void pathDropped(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void design(qreal gradientStart, qreal gradientEnd, qreal background, bool selected);

    QString mPath = QStringLiteral("");
    bool mEventIsSet = false;
};
