/*
 * Shows a drive's shortcut button state and a column of event views, and keeps both current.
 * displayContents replaces the event controllers, reserves enough width and places their views;
 * after that the event filter repeats the placement when the viewport or the content changes. The
 * check box works in both directions: the controller's signal updates it, and a click writes its
 * state back to the controller.
 */
#include "ShortcutPanelController.h"

#include "ui_ShortcutView.h"

#include "Controllers/DeviceController.h"
#include "Models/Device.h"
#include "manager/PanelIds.h"
#include "manager/views/EventViewController.h"

#include <QEvent>
#include <QFileDialog>
#include <QScrollBar>

#include <algorithm>
#include <utility>

ShortcutPanelController::ShortcutPanelController(DeviceController* controller, QObject* parent)
    : PanelController(controller, PanelIds::kShortcut, parent)
    , mUi(std::make_unique<Ui::ShortcutView>())
{
    mUi->setupUi(view());
    if (controller)
        connect(controller, &DeviceController::isButtonEnabledChanged, this, &ShortcutPanelController::showButtonState);
    connect(mUi->buttonCheckBox, &QCheckBox::clicked, this, &ShortcutPanelController::pushButton);
    // The viewport's width, and the event views' heights as their texts change (also while the
    // panel was hidden: placed again when it shows).
    mUi->scroll->viewport()->installEventFilter(this);
    mUi->eventsView->installEventFilter(this);
    // The signal reports changes only, so the starting state is read once here.
    showButtonState();
}

ShortcutPanelController::~ShortcutPanelController()
{
    // The list is emptied before the deletes, so a placement that runs meanwhile finds no
    // controller that is being destroyed.
    qDeleteAll(std::exchange(mEventsControllers, {}));
}

QCheckBox* ShortcutPanelController::buttonCheckBox() const { return mUi->buttonCheckBox; }
QWidget* ShortcutPanelController::eventsView() const { return mUi->eventsView; }
QScrollArea* ShortcutPanelController::scroll() const { return mUi->scroll; }

void ShortcutPanelController::showButtonState()
{
    DeviceController* controller = mDeviceController();
    // setChecked does not emit clicked, so showing the controller's state does not call
    // pushButton. Without a controller the box is unchecked.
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
    // Taken out of the list first: the views' placement never sees one that is going.
    qDeleteAll(std::exchange(mEventsControllers, {}));
    DeviceController* controller = mDeviceController();
    Device* device = controller ? controller->mDevice() : nullptr;
    mEventList = device ? device->mEvents() : QList<Event*>();

    for (Event* shown : std::as_const(mEventList)) {
        auto* event = new EventViewController(shown, device);
        event->loadNib();
        mEventsControllers.append(event);
        // setParent hides a widget, so show has to follow it.
        event->view()->setParent(mUi->eventsView);
        event->view()->show();
    }
    // The minimum width comes first because it can widen the viewport; if that happens later, the
    // resize event places the views again.
    fitScrollToEventViews();
    placeEventViews();
    mUi->scroll->verticalScrollBar()->setValue(0);
}

bool ShortcutPanelController::eventFilter(QObject* watched, QEvent* event)
{
    const bool viewportResized = watched == mUi->scroll->viewport() && event->type() == QEvent::Resize;
    // A hidden parent gets no layout request when a child's size hint changes, so Show has to
    // trigger the placement too.
    const bool contentChanged = watched == mUi->eventsView
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show);
    if (viewportResized || contentChanged)
        placeEventViews();
    return PanelController::eventFilter(watched, event);
}

void ShortcutPanelController::placeEventViews()
{
    const int width = mUi->scroll->viewport()->width();
    int top = 0;
    for (EventViewController* event : std::as_const(mEventsControllers)) {
        QWidget* row = event->view();
        // heightForWidth gives -1 for a widget whose height does not depend on its width; the
        // maximum turns that into 77.
        const int height = std::max(kEventViewHeight, row->heightForWidth(width));
        row->setGeometry(0, top, width, height);
        top += height + kEventViewSpacing;
    }
    // top includes the spacing after the last view: heights of 77 and 120 put the views at 0 and
    // 93 and leave top at 229. A shorter column still fills the scroll view's height.
    mUi->eventsView->resize(width, std::max(mUi->scroll->height(), top));
}

void ShortcutPanelController::fitScrollToEventViews()
{
    int narrowest = 0;
    for (EventViewController* event : std::as_const(mEventsControllers))
        narrowest = std::max(narrowest, event->view()->minimumSizeHint().width());
    // Room for the vertical scroll bar is reserved even while it is hidden. With view widths of
    // 300 and 340, a frame of 1 and a bar of 15, the result is 340 + 2 + 15 = 357. Without event
    // views the value stays 0, which lifts an earlier minimum.
    if (narrowest > 0)
        narrowest += 2 * mUi->scroll->frameWidth() + mUi->scroll->verticalScrollBar()->sizeHint().width();
    mUi->scroll->setMinimumWidth(narrowest);
}
