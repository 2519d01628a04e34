#pragma once

#include <QObject>

#include <memory>

class ClientRootOwner;
class ManagerDeviceList;
class MainWindowController;

// The manager application's controller: makes the drive list and the main window and starts
// them. The constructor registers the value transformers by name; start() shows the main window
// and starts the drive list (which opens the link to the device service). Destroyed in reverse
// order: the window first, then the drive list, the messaging root last. Main thread
// only.
class AppController : public QObject {
    Q_OBJECT
public:
    explicit AppController(QObject* parent = nullptr);
    ~AppController() override;

    void start();

    MainWindowController* mMainWindowController() const { return mMainWindow.get(); }
    ManagerDeviceList* mDeviceArrayController() const { return mDeviceList.get(); }

private:
    std::unique_ptr<ClientRootOwner> mRoot;
    std::unique_ptr<ManagerDeviceList> mDeviceList;
    std::unique_ptr<MainWindowController> mMainWindow;
};
