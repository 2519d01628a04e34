#pragma once

#include <QEvent>
#include <QObject>

#include <cstdio>

// Writes the line "shown" to standard output at the first paint of the widget it filters, then
// stops filtering: how the start-up benchmark learns that a main window is on screen.
class FirstPaintReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};
