#pragma once

#include <QObject>

#include <memory>

class AppleEventReceiver;
class AuthentificationController;
class ClientRootOwner;
class DeviceArrayController;
class SessionWatcher;
class StatusItemAppController;
class StatusItemController;

// The status item application's long-lived objects, made and connected the way the program
// runs them: the device list, the unlock and lock windows, the status menu, the application
// controller, the session watcher (logind) and the Apple-event receiver. start() wakes them in
// order; quitting the Qt application locks every drive. Destroyed in reverse order: the device
// list, then the messaging root, which the application owns and makes first.
class StatusItemApplication : public QObject {
    Q_OBJECT
public:
    explicit StatusItemApplication(QObject* parent = nullptr);
    ~StatusItemApplication() override;

    void start();

    DeviceArrayController* deviceList() const { return mList.get(); }
    AuthentificationController* windows() const { return mWindows.get(); }
    StatusItemController* statusItem() const { return mStatusItem.get(); }
    StatusItemAppController* appController() const { return mAppController.get(); }

private:
    std::unique_ptr<ClientRootOwner> mRoot;
    std::unique_ptr<DeviceArrayController> mList;
    std::unique_ptr<AuthentificationController> mWindows;
    std::unique_ptr<StatusItemController> mStatusItem;
    std::unique_ptr<StatusItemAppController> mAppController;
    std::unique_ptr<SessionWatcher> mSessionWatcher;
    std::unique_ptr<AppleEventReceiver> mReceiver;
};
