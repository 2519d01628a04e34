/*
 * Recolours a line edit through the interface helpers whenever Qt reports a change of its enabled
 * state, including one that comes from a parent widget.
 */
#include "GreyableTextField.h"

#include "ZVMacUtilities/qt/ZVInterfaceHelpers.h"

#include <QEvent>

GreyableTextField::GreyableTextField(QWidget* parent)
    : QLineEdit(parent)
{
}

void GreyableTextField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        applyTextColour();
}

void GreyableTextField::applyTextColour()
{
    if (isEnabled())
        ZVEnableTextField(this);
    else
        ZVDisableTextField(this);
}
