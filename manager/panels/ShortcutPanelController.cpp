#include "ShortcutPanelController.h"

#include "ui_ShortcutView.h"

#include "Controllers/DeviceController.h"
#include "Models/Device.h"
#include "manager/PanelIds.h"
#include "manager/views/EventViewController.h"

#include <QFileDialog>
#include <QScrollBar>

ShortcutPanelController::ShortcutPanelController(DeviceController* controller, QObject* parent)
    : PanelController(controller, PanelIds::kShortcut, parent)
    , mUi(std::make_unique<Ui::ShortcutView>())
{
    mUi->setupUi(view());
    if (controller)
        connect(controller, &DeviceController::isButtonEnabledChanged, this, &ShortcutPanelController::showButtonState);
    connect(mUi->buttonCheckBox, &QCheckBox::clicked, this, &ShortcutPanelController::pushButton);
    showButtonState();
}

ShortcutPanelController::~ShortcutPanelController()
{
    qDeleteAll(mEventsControllers);
}

QCheckBox* ShortcutPanelController::buttonCheckBox() const { return mUi->buttonCheckBox; }
QWidget* ShortcutPanelController::eventsView() const { return mUi->eventsView; }
QScrollArea* ShortcutPanelController::scroll() const { return mUi->scroll; }

void ShortcutPanelController::showButtonState()
{
    DeviceController* controller = mDeviceController();
    mUi->buttonCheckBox->setChecked(controller && controller->isButtonEnabled());
}

void ShortcutPanelController::pushButton()
{
    if (DeviceController* controller = mDeviceController())
        controller->setIsButtonEnabled(mUi->buttonCheckBox->isChecked());
}

void ShortcutPanelController::endSheets()
{
    for (EventViewController* event : mEventsControllers) {
        if (QFileDialog* panel = event->openPanel())
            panel->reject();
    }
}

void ShortcutPanelController::displayContents()
{
    qDeleteAll(mEventsControllers);
    mEventsControllers.clear();
    DeviceController* controller = mDeviceController();
    Device* device = controller ? controller->mDevice() : nullptr;
    mEventList = device ? device->mEvents() : QList<Event*>();

    const int width = mUi->scroll->viewport()->width();
    const int rows = static_cast<int>(mEventList.size());
    const int height = std::max(mUi->scroll->height(), (kEventViewHeight + kEventViewSpacing) * rows);
    mUi->eventsView->resize(width, height);
    for (int i = 0; i < rows; ++i) {
        auto* event = new EventViewController(mEventList[i], device);
        event->loadNib();
        mEventsControllers.append(event);
        event->view()->setParent(mUi->eventsView);
        event->view()->setGeometry(0, i * (kEventViewHeight + kEventViewSpacing), width, kEventViewHeight);
        event->view()->show();
    }
    mUi->scroll->verticalScrollBar()->setValue(0);
}
