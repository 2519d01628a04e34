/*
 * Gives each panel a view of its own and a named forwarder, whose name travels with every command
 * so that the answer finds its way back to the panel.
 */
#include "PanelController.h"

#include "Controllers/DeviceController.h"
#include "Models/ServiceMessaging.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/ForwarderDispatcherObject.h"

#include <QWidget>

PanelController::PanelController(DeviceController* controller, const QString& panelId, QObject* parent)
    : QObject(parent)
    , mController(controller)
    , mId(panelId)
    , mView(new QWidget)
{
}

PanelController::~PanelController()
{
    // The forwarder goes first, so no answer is delivered while the view is being deleted. The
    // view pointer is null if the view is already gone, and deleting null does nothing.
    releaseForwarder();
    delete mView.data();
}

void PanelController::displayContents() {}

void PanelController::endSheets() {}

void PanelController::releaseForwarder()
{
    mForwarder.reset();
}

QString PanelController::forwarderName() const
{
    return mForwarder ? fromDispatcherText(mForwarder->getObjectName()) : QString();
}

void PanelController::createForwarder(const QString& name)
{
    mForwarder = std::make_unique<ForwarderDispatcherObject>(*DispatcherRoot::getInstance(),
                                                             toDispatcherText(name), this);
}

void PanelController::sendToDevice(const QString& command, const QStringList& arguments)
{
    // Without a drive or a forwarder the command is dropped silently; the caller gets no sign of
    // it.
    if (!mController || !mForwarder)
        return;
    sendToDeviceService(mController->deviceId(), forwarderName(), command, arguments);
}
