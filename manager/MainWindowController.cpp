/*
 * Runs the main window: the list of drives and, for the selected one, a toolbar item, a menu entry
 * and a tab per displayed panel. A selection change reaches selectionChanged(), which swaps
 * mCurrent and calls updateViews(); the drive's panel-list signal calls updateViews() too, and it
 * rebuilds these from scratch. Toolbar clicks, panel menu entries and the reselection after a
 * rebuild all end in toolbarSelectionChanged(), which turns the item's identifier into a tab
 * index. Toolbar positions, menu data and tab indices are tied by two fixed counts, so their order
 * must stay the same.
 */
#include "MainWindowController.h"

#include "ui_MainWindow.h"

#include "Controllers/DeviceArrayController.h"
#include "Controllers/DeviceListModel.h"
#include "DeviceControllerKZR.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "PanelIds.h"
#include "ToolbarItems.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "manager/panels/PanelController.h"
#include "manager/views/DeviceCell.h"
#include "platform/AppleEvents.h"
#include "platform/ZervaApplications.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>

namespace {

// Toolbar position of the item for tab 0; the item for tab n is action 5 + n.
constexpr int kSpaceCount = 5;
// Number of permanent items at the front of the toolbar. It has to equal the length of
// defaultItemIdentifiers(), or a rebuild would remove a permanent item or keep a stale one.
constexpr int kDefaultItemCount = 6;
constexpr int kNoTab = 999999;
const QUrl kMakerSite(QStringLiteral("https://www.zerva.com/"));

}  // namespace

MainWindowController::MainWindowController(DeviceArrayController* deviceList, QObject* parent)
    : QObject(parent)
    , mDeviceArrayController(deviceList)
    , mMainWindow(std::make_unique<QMainWindow>())
    , mUi(std::make_unique<Ui::MainWindow>())
    , mQuit([] { QCoreApplication::quit(); })
{
    // The widgets must exist before setupToolbar() and awake() use them, and awake() needs the
    // toolbar made in between.
    mUi->setupUi(mMainWindow.get());
    setupToolbar();
    awake();
}

MainWindowController::~MainWindowController()
{
    // Disconnects first, so no signal rebuilds the tabs during teardown. The views then leave the
    // window, which would otherwise delete them along with itself although their panels own them.
    setMDeviceController(nullptr);
    removeTabs();
    mMainWindow->removeEventFilter(this);
}

QTabWidget* MainWindowController::mTabView() const { return mUi->mTabView; }
QMenu* MainWindowController::mDeviceMenu() const { return mUi->mDeviceMenu; }
QListView* MainWindowController::devicesTableComlumn() const { return mUi->devicesTableComlumn; }

void MainWindowController::setupToolbar()
{
    mToolBarWidget = new QToolBar(mMainWindow.get());
    mToolBarWidget->setObjectName(QStringLiteral("KZRToolbar"));
    mToolBarWidget->setMovable(false);
    mToolBarWidget->setFloatable(false);
    mToolBarWidget->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    mToolBarWidget->setIconSize(QSize(32, 32));
    mToolBarWidget->toggleViewAction()->setEnabled(false);
    mSelectableItems = new QActionGroup(this);
    mSelectableItems->setExclusive(true);
    for (const QString& identifier : ToolbarItems::defaultItemIdentifiers())
        insertToolbarItem(identifier);
}

void MainWindowController::awake()
{
    mMainWindow->addToolBar(Qt::TopToolBarArea, mToolBarWidget);
    mMainWindow->setContextMenuPolicy(Qt::NoContextMenu);
    mMainWindow->installEventFilter(this);
    mTabView()->tabBar()->hide();

    QListView* list = devicesTableComlumn();
    list->setItemDelegate(new DeviceCell(list));
    list->setModel(mDeviceArrayController->allDevices());
    // setModel() gives the view a selection model of its own, and setSelectionModel() does not
    // delete the one it replaces, so it is fetched beforehand and deleted by hand. The shared
    // model goes in after setModel(), which would otherwise replace it again.
    QItemSelectionModel* own = list->selectionModel();
    list->setSelectionModel(mDeviceArrayController->selectionModel());
    delete own;

    QAction* info = mUi->infoMenuItem;
    info->setData(0);
    connect(info, &QAction::triggered, this, [this, info] { deviceMenuSetSelectedItem(info); });
    connect(mDeviceArrayController, &DeviceArrayController::selectedObjectsChanged, this,
            &MainWindowController::selectionChanged);
}

QAction* MainWindowController::insertToolbarItem(const QString& identifier)
{
    if (identifier == ToolbarItems::kSpace) {
        auto* space = new QWidget(mToolBarWidget);
        space->setFixedWidth(12);
        // Added as a widget, the space still takes up one entry in actions(), so position
        // arithmetic has to count it.
        QAction* item = mToolBarWidget->addWidget(space);
        item->setData(identifier);
        return item;
    }
    const ToolbarItems::Appearance look = ToolbarItems::appearance(identifier);
    QAction* item = mToolBarWidget->addAction(look.image, look.label);
    item->setData(identifier);
    item->setToolTip(look.toolTip);
    item->setEnabled(look.enabled);
    if (ToolbarItems::selectableItemIdentifiers().contains(identifier)) {
        item->setCheckable(true);
        mSelectableItems->addAction(item);
    }
    connect(item, &QAction::triggered, this, [this, item] { toolbarSelectionChanged(item); });
    return item;
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mMainWindow.get() && event->type() == QEvent::Close) {
        // Closing the window ends the program through mQuit; returning true keeps the event from
        // the window's own handling.
        event->accept();
        if (mQuit)
            mQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// --- Selection ---

void MainWindowController::selectionChanged()
{
    const QList<DeviceController*> selected = mDeviceArrayController->selectedObjects();
    if (selected.isEmpty()) {
        setMDeviceController(nullptr);
        updateViews();
        return;
    }
    auto* first = qobject_cast<DeviceControllerKZR*>(selected.first());
    // Reselecting the drive already shown must not rebuild its tabs. A first object of another
    // class casts to null and counts as no drive.
    if (first == mCurrent)
        return;
    ZVLog("-> SELECTED DEVICE CHANGED");
    setMDeviceController(first);
    updateViews();
    emit mDeviceControllerChanged();
}

void MainWindowController::setMDeviceController(DeviceControllerKZR* controller)
{
    if (mCurrent)
        disconnect(mCurrent, nullptr, this, nullptr);
    mCurrent = controller;
    if (!controller) {
        ZVTrace("MainWindowController: no panels to display, because no Device controller");
        return;
    }
    connect(controller, &DeviceControllerKZR::mPanelsToDisplayChanged, this, &MainWindowController::updateViews);
    connect(controller, &QObject::destroyed, this, [this] {
        // destroyed() comes from ~QObject, when the derived parts of the controller are gone, so
        // the pointer is cleared before updateViews() would use it.
        mCurrent = nullptr;
        updateViews();
    });
}

// --- Toolbar, menu and tabs ---

int MainWindowController::panelIndexFromToolBarId(const QString& identifier) const
{
    if (!mCurrent)
        return -1;
    const QList<PanelController*> panels = mCurrent->mPanelsToDisplay();
    for (int index = 0; index < panels.size(); ++index) {
        if (ToolbarItems::itemIdentifierForPanel(panels.at(index)->mPanelId()) == identifier)
            return index;
    }
    return -1;
}

void MainWindowController::toolbarSelectionChanged(QAction* item)
{
    const QString identifier = item ? item->data().toString() : QString();
    if (identifier == ToolbarItems::kZerva) {
        QDesktopServices::openUrl(kMakerSite);
        return;
    }
    // The panel's position in the display list doubles as the tab index, because updateViews()
    // adds the tabs in that order.
    const int index = panelIndexFromToolBarId(identifier);
    if (mTabView()->count() > 0 && index >= 0 && index < mTabView()->count())
        mTabView()->setCurrentIndex(index);
    if (identifier != ToolbarItems::kInfo && identifier != ToolbarItems::kShortcut && identifier != ToolbarItems::kEco)
        return;
    if (index >= 0 && mCurrent)
        mCurrent->mPanelsToDisplay().at(index)->displayContents();
}

void MainWindowController::addToolbarItemWithIdentifier(const QString& identifier, const QString& menuItemTitle)
{
    insertToolbarItem(identifier);
    // Counted after the insertion: the first item added to the six permanent ones makes seven,
    // which gives the shortcut Ctrl+2 and the data 1, its tab index.
    const int count = int(mToolBarWidget->actions().size());
    QAction* entry = mDeviceMenu()->addAction(menuItemTitle);
    entry->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(count - kSpaceCount)));
    entry->setData(count - kDefaultItemCount);
    connect(entry, &QAction::triggered, this, [this, entry] { deviceMenuSetSelectedItem(entry); });
}

void MainWindowController::emptyToolbarAndMenu()
{
    while (mToolBarWidget->actions().size() > kDefaultItemCount) {
        // The same position each time, as the later items move up when one is removed.
        QAction* item = mToolBarWidget->actions().at(kDefaultItemCount);
        mToolBarWidget->removeAction(item);
        mSelectableItems->removeAction(item);
        delete item;
    }
    // Entry 0 stays; the lock entry and its separator lie after it and go with the rest.
    while (mDeviceMenu()->actions().size() > 1) {
        QAction* entry = mDeviceMenu()->actions().at(1);
        mDeviceMenu()->removeAction(entry);
        delete entry;
    }
}

void MainWindowController::updateViews()
{
    emptyToolbarAndMenu();
    // Read before removeTabs() empties the tab view. If tab 2 was open and the new drive has only
    // two tabs, the check below falls back to tab 0.
    const int remembered = mTabView()->count() > 0 ? mTabView()->currentIndex() : kNoTab;
    removeTabs();
    if (!mCurrent) {
        // A permanent item can still be checked after the emptying, and without a drive it has
        // nothing to show.
        if (QAction* selected = selectedToolbarItem())
            selected->setChecked(false);
        return;
    }
    for (PanelController* panel : mCurrent->mPanelsToDisplay()) {
        const QString identifier = ToolbarItems::itemIdentifierForPanel(panel->mPanelId());
        if (!identifier.isEmpty() && identifier != ToolbarItems::kInfo)
            addToolbarItemWithIdentifier(identifier, ToolbarItems::menuTitleForPanel(panel->mPanelId()));
        if (panel->view())
            mTabView()->addTab(panel->view(), panel->mPanelId());
    }
    if (remembered != kNoTab && remembered < mTabView()->count())
        selectTabViewAtIndex(remembered);
    else if (mTabView()->count() > 0)
        selectTabViewAtIndex(0);
    else
        ZVTrace("MainWindowController : no item at all, can't select first one. Should not happen");
    addLockItem();
}

void MainWindowController::removeTabs()
{
    // The panels' views belong to their panels: they leave the tab view's widgets.
    for (int tab = mTabView()->count() - 1; tab >= 0; --tab) {
        QWidget* view = mTabView()->widget(tab);
        mTabView()->removeTab(tab);
        // removeTab() does not delete the view but leaves it parented inside the tab view, which
        // would delete it on its own destruction.
        view->setParent(nullptr);
    }
}

void MainWindowController::addLockItem()
{
    Device* device = mCurrent ? mCurrent->mDevice() : nullptr;
    auto* encryption = qobject_cast<EncryptionCapableDevice*>(device);
    if (!device || !device->securityIsEnabled() || !encryption)
        return;
    mDeviceMenu()->addSeparator();
    QAction* lock = mDeviceMenu()->addAction(encryption->nextLockAction());
    lock->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    connect(lock, &QAction::triggered, this, &MainWindowController::lockUnlockMenuItemSelected);
}

QAction* MainWindowController::selectedToolbarItem() const
{
    return mSelectableItems->checkedAction();
}

void MainWindowController::selectTabViewAtIndex(int index)
{
    const QList<QAction*> items = mToolBarWidget->actions();
    // The index may come from outside (an Apple event, the command line): compared before any sum.
    if (index < 0 || index >= items.size() - kSpaceCount)
        return;
    // With eight toolbar actions, indices 0 to 2 pass the check and index 2 picks action 7.
    QAction* item = items.at(kSpaceCount + qsizetype(index));
    // setChecked() emits toggled(), not triggered(), so the handler connected to triggered() is
    // called by hand.
    item->setChecked(true);
    toolbarSelectionChanged(item);
}

void MainWindowController::deviceMenuSetSelectedItem(QAction* item)
{
    selectTabViewAtIndex(item->data().toInt());
}

void MainWindowController::lockUnlockMenuItemSelected()
{
    Device* device = mCurrent ? mCurrent->mDevice() : nullptr;
    if (!device)
        return;
    // The request is handed to the status item application, a separate process, so the drive is
    // named by its serial rather than by a pointer.
    platform::AppleEvent event { "XRsi", "XRlk", { { "XRsn", device->serial().toStdString() } } };
    platform::sendAppleEvent(zerva::kStatusItemBundleIdentifier, event);
}
