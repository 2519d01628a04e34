#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Device;
class DropView;
class Event;
class QAction;
class QFileDialog;
class QMenu;
class QWidget;

namespace Ui {
class EventView;
}

// What the launcher says of one action: its name, its application's path (the icon) and whether
// choosing the action itself, without an option, makes sense.
struct ActionsDetails {
    QString name;
    QString iconPath;
    bool isOpenable = false;
};

// One shortcut event of a drive in the shortcut panel: shows the event's assignment and lets the
// user assign another from the action menu (rebuilt from the launcher every time it opens), by
// dropping a file, application or address, or by choosing a file, folder or application in one
// open panel ("Custom..."); clear it, assign
// the lock switch, or try the event out. Every assignment is read and written through the
// launcher; the controller keeps none. Every launcher call blocks the main thread while it runs.
class EventViewController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kCustomActionId = "com.Zerva.EventsActions.CustomAction";

    EventViewController(Event* event, Device* device, QObject* parent = nullptr);
    ~EventViewController() override;

    Event* currentEvent() const;
    Device* mDevice() const;
    // The view from the form "EventView"; owned by the controller until given a parent widget.
    QWidget* view() const { return mView; }
    // Loads the form and shows the event's assignment.
    void loadNib();
    static int viewHeight() { return 120; }

    // Rebuilds the action menu from the launcher (its first item, the title, stays).
    void menuNeedsUpdate();
    void changeAction(QAction* item);
    void subMenuChangeAction(QAction* item);
    void openPanelDidEnd(int returnCode, const QString& file);
    void dropDidEndWithPath(const QString& path);
    void setNone();
    void setSwitchLockAction();
    void testExecute();

    // Stores the assignment through the launcher (option given as shown: labels are mapped back
    // to identifiers), then re-reads it; answers the launcher's result. The path is not used.
    bool setActionWithId(const QString& actionId, const QString& option, const std::optional<QString>& path = std::nullopt);
    // Reads the assignment and fills the event's display fields.
    void updateFieldsForCurrentEvent();

    static QString idToValue(const QString& identifier);
    static QString valueToId(const QString& value);

    QMenu* actionMenu() const;
    DropView* dropZone() const;
    // The open panel while it is open.
    QFileDialog* openPanel() const;
    const QStringList& actionList() const { return mActionList; }
    const QList<QStringList>& actionsOptions() const { return mActionsOptions; }
    const QList<ActionsDetails>& actionsDetails() const { return mActionsDetails; }

private:
    std::optional<QString> encryptionState() const;
    void showUnassigned();
    void showCustomAssignment(const QString& commandLine);
    void showEventFields();
    void display(const QString& action, const QString& option, const QString& iconPath);
    void addActionItem(const QString& identifier);
    bool passesFilter(const QString& option) const;
    void showOpenPanel();

    QPointer<Event> mEvent;
    QPointer<Device> mDeviceObject;
    std::unique_ptr<Ui::EventView> mUi;
    QPointer<QWidget> mView;
    QPointer<QFileDialog> mOpenPanel;
    QStringList mActionList;
    QList<QStringList> mActionsOptions;
    QList<ActionsDetails> mActionsDetails;
};
