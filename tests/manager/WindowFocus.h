#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

// Focus moves as the user makes them, offscreen: a window made active, a field given the
// keyboard in it. Each answers whether the move happened.

inline bool activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

inline bool focusIn(QLineEdit* field)
{
    if (!activate(field->window()))
        return false;
    field->setFocus(Qt::MouseFocusReason);
    return QTest::qWaitFor([&] { return field->hasFocus(); }, 5000);
}
