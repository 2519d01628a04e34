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
// drive, rebuilt each time the panel is shown. The event views stand one under the other, 16
// points apart, the first at the top; each is as wide as the scroll view's viewport and as tall
// as its content needs at that width, 77 points at least, and they follow the viewport's width
// and their content. The scroll view is never narrower than the event views' narrowest
// arrangement, so a view never gets less width than its parts need and nothing scrolls sideways.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showButtonState();
    // Stands the event views one under the other at the viewport's width.
    void placeEventViews();
    // Keeps the scroll view wide enough for the narrowest arrangement of every event view.
    void fitScrollToEventViews();

    std::unique_ptr<Ui::ShortcutView> mUi;
    QList<EventViewController*> mEventsControllers;  // owned
    QList<Event*> mEventList;
};
