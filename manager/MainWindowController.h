#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class DeviceArrayController;
#include "DeviceControllerKZR.h"
class QAction;
class QActionGroup;
class QListView;
class QMainWindow;
class QMenu;
class QTabWidget;
class QToolBar;

namespace Ui {
class MainWindow;
}

// The manager's main window: the drive list at the left, the selected drive's panels as tabs,
// a toolbar and a device menu with one entry per shown panel, and the lock item of an encrypted
// drive.
//
// Index rule: tab i, entry i of the drive's mPanelsToDisplay and toolbar item i + 5 (after the
// five spaces) stand for the same panel; selectTabViewAtIndex takes that index. Every change of
// the selection or of the selected drive's shown panels rebuilds the toolbar, the menu and the
// tabs (updateViews), keeping the selected tab index while it exists. Closing the window runs the
// quit action (quits the application). Main thread only.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    explicit MainWindowController(DeviceArrayController* deviceList, QObject* parent = nullptr);
    ~MainWindowController() override;

    QMainWindow* mainWindow() const { return mMainWindow.get(); }
    QToolBar* mToolBar() const { return mToolBarWidget; }
    QTabWidget* mTabView() const;
    QMenu* mDeviceMenu() const;
    QListView* devicesTableComlumn() const;

    // The selected drive's controller, or null.
    DeviceControllerKZR* mDeviceController() const { return mCurrent; }
    void setMDeviceController(DeviceControllerKZR* controller);

    // Index into the drive's mPanelsToDisplay of the first panel that the toolbar item stands
    // for; -1 when none.
    int panelIndexFromToolBarId(const QString& identifier) const;
    // Shows the item's panel and refreshes it (Info, Shortcut, Eco); the logo opens the web site.
    void toolbarSelectionChanged(QAction* item);
    // Appends a toolbar item and a device menu item (Ctrl+<N - 5>, tag N - 6, N the item count).
    void addToolbarItemWithIdentifier(const QString& identifier, const QString& menuItemTitle);
    // Leaves the six default toolbar items and the menu's first item.
    void emptyToolbarAndMenu();
    void updateViews();
    // Selects toolbar item index + 5 and shows its panel; an index outside the items does nothing.
    void selectTabViewAtIndex(int index);
    void deviceMenuSetSelectedItem(QAction* item);
    // Asks the status item to lock or unlock the selected drive ('XRsi'/'XRlk' with its serial).
    void lockUnlockMenuItemSelected();

    // The toolbar item that is selected; null when none.
    QAction* selectedToolbarItem() const;
    // What closing the window does; quits the application unless replaced.
    void setQuitAction(std::function<void()> quit) { mQuit = std::move(quit); }

signals:
    // The selected drive changed (not sent when the selection becomes empty).
    void mDeviceControllerChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupToolbar();
    void awake();
    void selectionChanged();
    QAction* insertToolbarItem(const QString& identifier);
    void addLockItem();
    void removeTabs();

    DeviceArrayController* mDeviceArrayController = nullptr;
    std::unique_ptr<QMainWindow> mMainWindow;
    std::unique_ptr<Ui::MainWindow> mUi;
    QToolBar* mToolBarWidget = nullptr;
    QActionGroup* mSelectableItems = nullptr;
    QPointer<DeviceControllerKZR> mCurrent;
    std::function<void()> mQuit;
};
