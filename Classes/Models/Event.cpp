/*
 * Holds the texts of one button event and hands each write, with the signal that belongs to it, to
 * store(). The constructors fill the members directly and so announce nothing.
 */
#include "Event.h"

#include "ObservableField.h"

using observable_field::store;

Event::Event(QObject* parent)
    : Event(QStringLiteral("Button Shortcut:"), QStringLiteral("none"), parent)
{
}

// Both arguments are texts, so their order matters: name first, action id second.
Event::Event(const QString& eventName, const QString& actionId, QObject* parent)
    : QObject(parent)
    , mActionIdValue(actionId)
    , mNameValue(eventName)
{
}

void Event::setMActionId(const QString& actionId) { store(this, mActionIdValue, actionId, &Event::mActionIdChanged); }
void Event::setMName(const QString& name) { store(this, mNameValue, name, &Event::mNameChanged); }
void Event::setMAction(const QString& action) { store(this, mActionValue, action, &Event::mActionChanged); }
void Event::setMOption(const QString& option) { store(this, mOptionValue, option, &Event::mOptionChanged); }
void Event::setIconPath(const QString& iconPath) { store(this, mIconPathValue, iconPath, &Event::iconPathChanged); }

// These are three separate writes, so an observer may meet the new action beside the former
// option.
void Event::setEventDisplayWithAction(const QString& action, const QString& option, const QString& iconPath)
{
    setMAction(action);
    setMOption(option);
    setIconPath(iconPath);
}
