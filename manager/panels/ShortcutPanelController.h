#pragma once

#include "PanelController.h"

#include <QList>

#include <memory>

class Event;
class EventViewController;
class QCheckBox;
class QScrollArea;

namespace Ui {
class ShortcutView;
}

// The panel of a drive's shortcut button: a check box that switches the button on or off
// (following the controller's isButtonEnabled), and one event view per button event of the
// drive, 77 points high and 16 apart, the first at the top, rebuilt each time the panel is shown.
class ShortcutPanelController : public PanelController {
    Q_OBJECT
public:
    static constexpr int kEventViewHeight = 77;
    static constexpr int kEventViewSpacing = 16;

    explicit ShortcutPanelController(DeviceController* controller, QObject* parent = nullptr);
    ~ShortcutPanelController() override;

    // Rebuilds the event views from the drive's events.
    void displayContents() override;
    void endSheets() override;
    // The check box was clicked: the button is switched as it shows.
    void pushButton();

    const QList<EventViewController*>& eventsControllers() const { return mEventsControllers; }
    QCheckBox* buttonCheckBox() const;
    QWidget* eventsView() const;
    QScrollArea* scroll() const;

private:
    void showButtonState();

    std::unique_ptr<Ui::ShortcutView> mUi;
    QList<EventViewController*> mEventsControllers;  // owned
    QList<Event*> mEventList;
};
