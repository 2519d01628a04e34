#include "AppController.h"

#include "ClientRootOwner.h"
#include "MainWindowController.h"
#include "ManagerDeviceList.h"
#include "ValueTransformers.h"

#include <QMainWindow>

AppController::AppController(QObject* parent)
    : QObject(parent)
    , mRoot(std::make_unique<ClientRootOwner>())
{
    ValueTransformers::registerStartupTransformers();
    mDeviceList = std::make_unique<ManagerDeviceList>();
    mDeviceList->setApplicationController(this);
    mMainWindow = std::make_unique<MainWindowController>(mDeviceList.get());
}

AppController::~AppController()
{
    mMainWindow.reset();
    mDeviceList.reset();
    mRoot.reset();
}

void AppController::start()
{
    mMainWindow->mainWindow()->show();
    mDeviceList->start();
}
