/*
 * Builds the status item application's objects, ties quitting to the locking of drives and starts
 * the parts in order. The members are made in the order the class declares them, because the menu
 * controller takes the list and the windows, and the application controller takes the menu
 * controller and the list.
 */
#include "StatusItemApplication.h"

#include "AuthentificationController.h"
#include "Controllers/DeviceArrayController.h"
#include "StatusItemAppController.h"
#include "StatusItemController.h"
#include "dispatcher/qt/ClientRootOwner.h"
#include "platform/ZervaApplications.h"
#include "platform/qt/AppleEventReceiver.h"
#include "platform/qt/LogindSessionWatcher.h"

#include <QCoreApplication>

StatusItemApplication::StatusItemApplication(QObject* parent)
    : QObject(parent)
    , mRoot(std::make_unique<ClientRootOwner>())
    , mList(std::make_unique<DeviceArrayController>())
    , mWindows(std::make_unique<AuthentificationController>())
    , mStatusItem(std::make_unique<StatusItemController>(mList.get(), mWindows.get()))
    , mAppController(std::make_unique<StatusItemAppController>(mStatusItem.get(), mList.get()))
    , mSessionWatcher(std::make_unique<LogindSessionWatcher>())
    , mReceiver(std::make_unique<AppleEventReceiver>(QString::fromLatin1(zerva::kStatusItemBundleIdentifier)))
{
    // Needs the Qt application to exist already.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, mAppController.get(),
            &StatusItemAppController::applicationWillTerminate);
}

StatusItemApplication::~StatusItemApplication()
{
    // The receiver and the watcher go first, so that no event or notice reaches a controller being
    // taken down.
    mReceiver.reset();
    mSessionWatcher.reset();
    mAppController.reset();
    mStatusItem.reset();
    mWindows.reset();
    mList.reset();
    mRoot.reset();
}

void StatusItemApplication::start()
{
    // awake() connects to the list before the list starts, so the first drives found are not
    // missed.
    mStatusItem->awake();
    mList->start();
    mAppController->applicationDidFinishLaunching(mSessionWatcher.get(), mReceiver.get());
}
