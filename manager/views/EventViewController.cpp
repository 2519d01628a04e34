/*
 * Shows and changes what one event of one drive does. An assignment travels from the launcher
 * through updateFieldsForCurrentEvent into the Event's display fields, whose change signals make
 * showEventFields refresh the view. Choices from the menu, the open panel, a drop or the buttons
 * end in setActionWithId, which stores and then reads back. The menu is rebuilt on opening
 * together with three parallel lists, and its items carry numbers that index them. Event and drive
 * are held weakly and may become null while the controller lives.
 */
#include "EventViewController.h"

#include "ui_EventView.h"

#include "CustomActionCommand.h"
#include "FileOrFolderDialog.h"
#include "DropView.h"
#include "ElidedLabel.h"
#include "EventRowLayout.h"
#include "Models/AlertsCapableDevice.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "Models/Event.h"
#include "OpeningApplication.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "manager/LauncherCommands.h"
#include "platform/ApplicationBundles.h"
#include "platform/SystemRoot.h"
#include "platform/ZervaApplications.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>

#include <string>
#include <vector>

namespace {

// Packs two indexes into one item number, 100 * k + j: option 5 of action 2 gets 205, and
// subMenuChangeAction recovers 205 / 100 = 2 and 205 % 100 = 5. So j must stay below 100.
constexpr int kOptionsPerAction = 100;
constexpr const char* kSwitchLockTool = "/Contents/Resources/Actions/LockFeatures/zerva_ea_action_switchlock";

struct Label {
    const char* identifier;
    const char* text;
    // False for the event names, which are shown but are not options to be stored, so valueToId
    // leaves their labels as they are.
    bool mapsBack;
};

// The macro just marks the texts for translation; label() translates them at each use, in the
// language then in force.
const Label kLabels[] = {
    { "Event_ButtonClicked", QT_TRANSLATE_NOOP("EventViewController", "Button click:"), false },
    { "Event_ButtonClicked_Long", QT_TRANSLATE_NOOP("EventViewController", "Button long click:"), false },
    { "ShowInfo", QT_TRANSLATE_NOOP("EventViewController", "Show device info"), true },
    { "ShowShortcuts", QT_TRANSLATE_NOOP("EventViewController", "Show device shortcuts"), true },
    { "ShowEcoManagement", QT_TRANSLATE_NOOP("EventViewController", "Show device eco management"), true },
    { "ShowAlerts", QT_TRANSLATE_NOOP("EventViewController", "Show device alerts"), true },
    { "ShowEmails", QT_TRANSLATE_NOOP("EventViewController", "Show device emails"), true },
    { "ShowEncryption", QT_TRANSLATE_NOOP("EventViewController", "Show device encryption"), true },
    { "LockUnlock", QT_TRANSLATE_NOOP("EventViewController", "Lock / Unlock device"), true },
    { "MountUnmount", QT_TRANSLATE_NOOP("EventViewController", "Mount / Unmount device"), true },
};

QString label(const char* text)
{
    return EventViewController::tr(text);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The lock-switch tool inside the manager application; none when the manager is not found.
std::optional<QString> switchLockToolPath()
{
    const auto manager = platform::findApplication(zerva::kManagerBundleIdentifier);
    if (!manager)
        return std::nullopt;
    return fromUtf8(*manager + kSwitchLockTool);
}

}  // namespace

EventViewController::EventViewController(Event* event, Device* device, QObject* parent)
    : QObject(parent)
    , mEvent(event)
    , mDeviceObject(device)
{
}

EventViewController::~EventViewController()
{
    // The pointer is already null if a parent widget has destroyed the view, so it is not deleted
    // twice.
    delete mView;
}

Event* EventViewController::currentEvent() const { return mEvent; }
Device* EventViewController::mDevice() const { return mDeviceObject; }
QFileDialog* EventViewController::openPanel() const { return mOpenPanel; }

void EventViewController::loadNib()
{
    if (mView)
        return;
    mUi = std::make_unique<Ui::EventView>();
    mView = new QWidget;
    mUi->setupUi(mView);
    auto* row = new EventRowLayout(mView);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);
    // EventRowLayout knows its items by position: icon, text, buttons. Another order here would
    // swap their places.
    row->addWidget(mUi->dropZone);
    row->addWidget(mUi->textBlock);
    row->addWidget(mUi->buttonsBlock);
    mUi->changeAction->setMenu(new QMenu(mUi->changeAction));
    QMenu* menu = mUi->changeAction->menu();
    // A disabled title at index 0; menuNeedsUpdate starts removing at index 1 and so relies on it
    // being first.
    menu->addAction(tr("Change action"))->setEnabled(false);
    connect(menu, &QMenu::aboutToShow, this, &EventViewController::menuNeedsUpdate);
    connect(mUi->dropZone, &DropView::pathDropped, this, &EventViewController::dropDidEndWithPath);
    connect(mUi->noneButton, &QPushButton::clicked, this, &EventViewController::setNone);
    connect(mUi->switchLockButton, &QPushButton::clicked, this, &EventViewController::setSwitchLockAction);
    connect(mUi->testButton, &QPushButton::clicked, this, &EventViewController::testExecute);
    if (mEvent) {
        // The three signals share one slot that redraws all fields, so one assignment may redraw
        // more than once.
        for (auto signal : { &Event::mActionChanged, &Event::mOptionChanged, &Event::iconPathChanged })
            connect(mEvent, signal, this, &EventViewController::showEventFields);
        mUi->eventNameLabel->setText(idToValue(mEvent->mName()));
    }
    updateFieldsForCurrentEvent();
    // Without an event the call above returns early, so the drop zone gets its state here.
    mUi->dropZone->setEventIsSet(mEvent && !mEvent->mAction().isNull());
    showEventFields();
}

QMenu* EventViewController::actionMenu() const
{
    return mUi ? mUi->changeAction->menu() : nullptr;
}

DropView* EventViewController::dropZone() const
{
    return mUi ? mUi->dropZone : nullptr;
}

QString EventViewController::idToValue(const QString& identifier)
{
    if (identifier.isNull())
        return QString();
    for (const Label& entry : kLabels) {
        if (identifier == QLatin1String(entry.identifier))
            return label(entry.text);
    }
    // An identifier outside the table, such as another application's own option, is shown as it
    // is.
    return identifier;
}

QString EventViewController::valueToId(const QString& value)
{
    if (value.isNull())
        return QString();
    // The inverse of idToValue for options: the label for "ShowAlerts" gives back "ShowAlerts",
    // while a command line matches no label and passes through unchanged. The labels must
    // therefore stay distinct in every translation.
    for (const Label& entry : kLabels) {
        if (entry.mapsBack && value == label(entry.text))
            return QString::fromLatin1(entry.identifier);
    }
    return value;
}

// "encrypted" or "notEncrypted"; none for a drive whose assignments the launcher is not asked for.
std::optional<QString> EventViewController::encryptionState() const
{
    if (!mDeviceObject)
        return std::nullopt;
    // A drive that can be encrypted counts as encrypted once it has users, whether or not it is
    // locked now.
    if (auto* encryption = qobject_cast<EncryptionCapableDevice*>(mDeviceObject.data()))
        return encryption->mUsers().isEmpty() ? QStringLiteral("notEncrypted") : QStringLiteral("encrypted");
    for (const char* family : { "Kyrostandard", "ZintarFusion", "USB3WithButton", "USB3comboButton", "USB3Entreprise" }) {
        // inherits() compares class names along the meta-object chain, so subclasses match too,
        // and renaming one of these classes means changing this list.
        if (mDeviceObject->inherits(family))
            return QStringLiteral("notEncrypted");
    }
    return std::nullopt;
}

void EventViewController::updateFieldsForCurrentEvent()
{
    if (!mEvent)
        return;
    const auto state = encryptionState();
    std::string actionId, option, name, iconPath;
    bool openable = false;
    // The order matters: a state implies that the drive exists, which makes the serial() call
    // valid, and the details are asked for with the actionId that the first call filled in. A
    // failure at any step shows the event as unassigned.
    if (!state || !LauncherGetEventAction(utf8(mDeviceObject->serial()), utf8(mEvent->mName()), utf8(*state), actionId, option)
        || actionId.empty() || !LauncherGetActionDetails(actionId, name, iconPath, openable)) {
        ZVTrace("GetActionForEvent : No action");
        showUnassigned();
        return;
    }
    mEvent->setMActionId(fromUtf8(actionId));
    // For a custom action the option is the command line itself, so it is parsed instead of being
    // looked up as a label.
    if (actionId == kCustomActionId)
        showCustomAssignment(fromUtf8(option));
    else
        display(fromUtf8(name), option.empty() ? tr("Open") : tr("Begin job %1").arg(idToValue(fromUtf8(option))), fromUtf8(iconPath));
    if (mUi)
        mUi->dropZone->setEventIsSet(true);
}

void EventViewController::showUnassigned()
{
    if (mUi)
        mUi->dropZone->setEventIsSet(false);
    // Null strings, not empty ones, stand for no assignment: loadNib tests mAction() with
    // isNull().
    mEvent->setMActionId(QString());
    display(QString(), QString(), QString());
}

// Turns a stored command line back into something readable. An open command is described by its
// path and the application that opens it; the lock switch is recognised by its tool; other
// commands are shown word for word.
void EventViewController::showCustomAssignment(const QString& commandLine)
{
    const auto path = CustomActionCommand::pathOfOpenCommand(commandLine);
    if (!path) {
        const auto tool = switchLockToolPath();
        // The space ends the quoted tool path, so the whole first word has to match; the arguments
        // after it are not compared. When the manager is not found, the command is shown as plain
        // text.
        if (tool && commandLine.startsWith(CustomActionCommand::quotedShellWord(*tool) + QLatin1Char(' ')))
            display(tr("Lock switch"), idToValue(QStringLiteral("LockUnlock")), *tool);
        else
            display(commandLine, tr("Run this command line"), QString());
        return;
    }
    const QString fileName = OpeningApplication::fileNameWithoutExtension(*path);
    const auto application = OpeningApplication::applicationNameForPath(*path);
    mEvent->setMAction(fileName);
    // Equal names mean the path is taken for the application itself, hence plain "Open". A file
    // notes.txt opened by an application named Editor reads "notes" and "Open 'Editor'" instead.
    if (application && *application == fileName) {
        mEvent->setMOption(tr("Open"));
        mEvent->setIconPath(*path);
    } else if (!application && OpeningApplication::isAddress(*path)) {
        display(*path, tr("Open URL with the web browser"), QString());
    } else if (!application) {
        display(fileName, tr("This file doesn't look openable.\nThis shortcut probably won't work."), *path);
    } else {
        display(fileName, tr("Open '%1'").arg(*application), *path);
    }
}

void EventViewController::display(const QString& action, const QString& option, const QString& iconPath)
{
    mEvent->setEventDisplayWithAction(action, option, iconPath);
}

void EventViewController::showEventFields()
{
    if (!mUi || !mEvent)
        return;
    mUi->actionLabel->setFullText(mEvent->mAction());
    mUi->optionLabel->setText(mEvent->mOption());
    const QString icon = mEvent->iconPath();
    // An empty path sets an empty pixmap, which clears the icon of the previous assignment.
    mUi->actionIcon->setPixmap(icon.isEmpty() ? QPixmap() : QFileIconProvider().icon(QFileInfo(icon)).pixmap(32, 32));
    mUi->actionIcon->setToolTip(icon);
}

void EventViewController::menuNeedsUpdate()
{
    QMenu* menu = actionMenu();
    if (!menu)
        return;
    // A copy of the list, so removing actions from the menu does not disturb the loop.
    const QList<QAction*> items = menu->actions();
    for (qsizetype index = 1; index < items.size(); ++index) {
        menu->removeAction(items[index]);
        // A submenu owns the action that represents it, so deleting the submenu takes both.
        // Deletion waits for the event loop, so an item still delivering its signal is not
        // destroyed under it.
        if (QMenu* submenu = items[index]->menu())
            submenu->deleteLater();
        else
            items[index]->deleteLater();
    }
    // The three lists share the index k and must be emptied and filled together, since the item
    // numbers point into them.
    mActionList.clear();
    mActionsOptions.clear();
    mActionsDetails.clear();

    std::vector<std::string> identifiers;
    LauncherGetActionsList(identifiers);
    for (const std::string& identifier : identifiers) {
        // The custom action gets no entry in the lists and no number; changeAction recognises it
        // by its text.
        if (identifier == kCustomActionId) {
            if (identifiers.size() > 1)
                menu->addSeparator();
            QAction* custom = menu->addAction(tr("Custom..."));
            connect(custom, &QAction::triggered, this, [this, custom] { changeAction(custom); });
            continue;
        }
        addActionItem(fromUtf8(identifier));
    }
}

void EventViewController::addActionItem(const QString& identifier)
{
    std::vector<std::string> options;
    std::string name, iconPath;
    bool openable = false;
    // Leaving before anything is appended keeps the three lists in step when the launcher fails
    // for one action.
    if (!LauncherGetActionOptions(utf8(identifier), options) || !LauncherGetActionDetails(utf8(identifier), name, iconPath, openable)) {
        ZVTrace("Error in getActionOptions or getActionDetails for %s", utf8(identifier).c_str());
        return;
    }
    // Read before the append, so it is the index the new entry gets.
    const int k = static_cast<int>(mActionList.size());
    mActionList.append(identifier);
    mActionsOptions.append(QStringList());
    mActionsDetails.append(ActionsDetails { fromUtf8(name), fromUtf8(iconPath), openable });

    QMenu* menu = actionMenu();
    // With no option or just one there is no submenu: the item stands for the action itself, and
    // choosing it stores an empty option.
    if (options.size() < 2) {
        QAction* item = new QAction(fromUtf8(name), menu);
        item->setData(k);
        item->setEnabled(openable);
        if (openable)
            connect(item, &QAction::triggered, this, [this, item] { changeAction(item); });
        menu->addAction(item);
        return;
    }
    QMenu* submenu = new QMenu(fromUtf8(name), menu);
    submenu->setObjectName(identifier);
    submenu->menuAction()->setData(k);
    int j = 0;
    for (const std::string& line : options) {
        if (line.empty())
            continue;
        // A hundredth step would give 100 * k + 100, which is the number of option 0 of action k +
        // 1.
        if (j >= kOptionsPerAction) {
            ZVTrace("Option %s of %s left out: no tag left", line.c_str(), utf8(identifier).c_str());
            continue;
        }
        const QString option = fromUtf8(line);
        // The option is listed even if the filter hides it, so that j stays its index. If the
        // second of three options is hidden, the third still has j = 2 and still finds its own
        // entry.
        mActionsOptions[k].append(idToValue(option));
        if (passesFilter(option)) {
            QAction* item = submenu->addAction(idToValue(option));
            item->setData(kOptionsPerAction * k + j);
            connect(item, &QAction::triggered, this, [this, item] { subMenuChangeAction(item); });
        }
        ++j;
    }
    if (openable) {
        submenu->addSeparator();
        QAction* open = submenu->addAction(tr("Open '%1'").arg(fromUtf8(name)));
        // This item carries the bare k, not a packed number, because it goes to changeAction,
        // which uses it directly as an index.
        open->setData(k);
        connect(open, &QAction::triggered, this, [this, open] { changeAction(open); });
    }
    menu->addMenu(submenu);
}

// Decides which options suit this drive. "LockUnlock" and "MountUnmount" have opposite conditions,
// so whatever the drive, just one of them passes; options not named here pass for all drives.
bool EventViewController::passesFilter(const QString& option) const
{
    auto* encryption = qobject_cast<EncryptionCapableDevice*>(mDeviceObject.data());
    if (option == QLatin1String("LockUnlock"))
        return encryption && encryption->securityIsEnabled();
    if (option == QLatin1String("MountUnmount"))
        return !encryption || !encryption->securityIsEnabled();
    if (option == QLatin1String("ShowAlerts") || option == QLatin1String("ShowEmails"))
        return qobject_cast<AlertsCapableDevice*>(mDeviceObject.data()) != nullptr;
    if (option == QLatin1String("ShowEncryption"))
        return encryption != nullptr;
    return true;
}

void EventViewController::changeAction(QAction* item)
{
    // Must come before the number is read: this item has no data, and toInt() would give 0, the
    // index of the first action.
    if (item->text() == tr("Custom...")) {
        showOpenPanel();
        return;
    }
    const int k = item->data().toInt();
    if (k < 0 || k >= mActionList.size())
        return;
    if (!setActionWithId(mActionList[k], QStringLiteral("")))
        ZVTrace("setEventForAction : Error");
}

void EventViewController::subMenuChangeAction(QAction* item)
{
    const int tag = item->data().toInt();
    const int k = tag / kOptionsPerAction;
    const int j = tag % kOptionsPerAction;
    // The option index is checked as well as the action index, since both lists are as long as the
    // last rebuild made them.
    if (k < 0 || k >= mActionList.size() || j >= mActionsOptions[k].size())
        return;
    if (!setActionWithId(mActionList[k], mActionsOptions[k][j]))
        ZVTrace("setEventForAction : Error");
}

void EventViewController::showOpenPanel()
{
    // One panel at a time. The pointer becomes null when the closed panel deletes itself, which
    // allows the next one; the view is needed for its window.
    if (mOpenPanel || !mView)
        return;
    const QString applications = platform::systemPath(utf8(tr("/Applications"))).c_str();
    // If the folder is not there, an empty string leaves the starting place to QFileDialog.
    auto* panel = new FileOrFolderDialog(mView->window(), QFileInfo(applications).isDir() ? applications : QString());
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // finished also comes after a cancel, so the result code is passed on. The file is read while
    // the panel still exists, and with this object as context the handler is dropped if the
    // controller goes first.
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        const QStringList files = panel->selectedFiles();
        openPanelDidEnd(result, files.isEmpty() ? QString() : files.first());
    });
    mOpenPanel = panel;
    // Returns at once; the choice arrives later through the handler above.
    panel->open();
}

void EventViewController::openPanelDidEnd(int returnCode, const QString& file)
{
    if (returnCode != QDialog::Accepted || file.isEmpty())
        return;
    if (!setActionWithId(QString::fromLatin1(kCustomActionId), CustomActionCommand::openCommand(file), file))
        ZVTrace("setEventForAction : Error");
}

void EventViewController::dropDidEndWithPath(const QString& path)
{
    if (!setActionWithId(QString::fromLatin1(kCustomActionId), CustomActionCommand::openCommand(path), path)) {
        ZVTrace("setEventForAction : Error");
        return;
    }
    if (mUi)
        mUi->dropZone->setEventIsSet(true);
}

void EventViewController::setNone()
{
    // An empty action id clears the assignment; on reading back, updateFieldsForCurrentEvent
    // treats an empty id as unassigned.
    if (!setActionWithId(QStringLiteral(""), QStringLiteral(""))) {
        ZVTrace("setEventForAction : Error");
        return;
    }
    if (mUi)
        mUi->dropZone->setEventIsSet(false);
}

void EventViewController::setSwitchLockAction()
{
    const auto tool = switchLockToolPath();
    if (!tool || !mDeviceObject) {
        ZVTrace("setSwitchLockAction : Error");
        return;
    }
    // The drive's serial becomes part of the stored command, which is passed as the option of the
    // custom action.
    const QString commandLine = CustomActionCommand::switchLockCommand(*tool, mDeviceObject->serial());
    ZVTrace("%s", utf8(commandLine).c_str());
    if (!setActionWithId(QString::fromLatin1(kCustomActionId), commandLine, commandLine))
        ZVTrace("setSwitchLockAction : Error");
}

void EventViewController::testExecute()
{
    if (!mEvent || !mDeviceObject)
        return;
    const QString bsdName = mDeviceObject->BSDName();
    // "disk2" gives "2"; a name without the prefix is passed on whole.
    const QString diskNumber = bsdName.startsWith(QLatin1String("disk")) ? bsdName.mid(4) : bsdName;
    LauncherExecuteForEvent(utf8(mDeviceObject->serial()), utf8(mEvent->mName()), "encryptionNotNeeded", utf8(diskNumber), "");
}

bool EventViewController::setActionWithId(const QString& actionId, const QString& option, const std::optional<QString>&)
{
    if (!mEvent || !mDeviceObject)
        return false;
    // Submenu options arrive as translated labels, so they are turned back into identifiers before
    // storing; commands and the empty option come through unchanged.
    const bool stored = LauncherSetEventAction(utf8(mDeviceObject->serial()), utf8(mEvent->mName()), utf8(actionId), utf8(valueToId(option)));
    // Runs after a failed store too, so the view returns to what the launcher still holds.
    updateFieldsForCurrentEvent();
    return stored;
}
