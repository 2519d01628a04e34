#pragma once

#include <QObject>
#include <QString>

// One shortcut-button event of a drive ("Event_ButtonClicked", "Event_ButtonClicked_Long"): its
// name as the device service lists it and the action bound to it, which the manager's shortcut
// panel fills in. Every field is observable; a null text means unset.
class Event : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mActionId READ mActionId WRITE setMActionId NOTIFY mActionIdChanged)
    Q_PROPERTY(QString mName READ mName WRITE setMName NOTIFY mNameChanged)
    Q_PROPERTY(QString mAction READ mAction WRITE setMAction NOTIFY mActionChanged)
    Q_PROPERTY(QString mOption READ mOption WRITE setMOption NOTIFY mOptionChanged)
    Q_PROPERTY(QString iconPath READ iconPath WRITE setIconPath NOTIFY iconPathChanged)

public:
    // The event "Button Shortcut:" bound to the action id "none".
    explicit Event(QObject* parent = nullptr);
    // An event named eventName bound to actionId (null: none); action, option and icon unset.
    Event(const QString& eventName, const QString& actionId, QObject* parent = nullptr);

    QString mActionId() const { return mActionIdValue; }
    QString mName() const { return mNameValue; }
    QString mAction() const { return mActionValue; }
    QString mOption() const { return mOptionValue; }
    QString iconPath() const { return mIconPathValue; }

    void setMActionId(const QString& actionId);
    void setMName(const QString& name);
    void setMAction(const QString& action);
    void setMOption(const QString& option);
    void setIconPath(const QString& iconPath);

    // Sets the action, the option and the icon path, in that order.
    void setEventDisplayWithAction(const QString& action, const QString& option, const QString& iconPath);

signals:
    void mActionIdChanged();
    void mNameChanged();
    void mActionChanged();
    void mOptionChanged();
    void iconPathChanged();

private:
    QString mActionIdValue;
    QString mNameValue;
    QString mActionValue;
    QString mOptionValue;
    QString mIconPathValue;
};
