#pragma once

#include "PanelController.h"

#include "Models/BuzzerFeaturesDelegate.h"

#include <QString>

#include <memory>

class Device;
class QLabel;
class QPushButton;

namespace Ui {
class EcoView;
}

// The eco panel every drive has: a button that opens the desktop's power settings, and for a
// drive with a temperature buzzer the buzzer switch.
//
// The button's title follows the controller's isBuzzerEnabled only (it changes on the drive's
// success, not on the click). The user's choice is kept per drive in the manager's user
// defaults, "enableBuzzer" (device id to bool), written at each switch before the drive answers.
// The first time the drive confirms its buzzer (or at creation, when it already did) the drive
// gets an entry (YES when it had none) and the stored choice is applied. A failed switch shows
// buzzerError and keeps the stored choice. A drive without a buzzer is never sent a buzzer
// command. Main thread only.
class EcoPanelController : public PanelController, public BuzzerFeaturesDelegate {
    Q_OBJECT
    Q_INTERFACES(BuzzerFeaturesDelegate)
    Q_PROPERTY(bool hasBuzzer READ hasBuzzer WRITE setHasBuzzer NOTIFY hasBuzzerChanged)

public:
    // The user-defaults key of the stored choices.
    static constexpr const char* kEnableBuzzerKey = "enableBuzzer";

    explicit EcoPanelController(DeviceController* controller, QObject* parent = nullptr);
    ~EcoPanelController() override;

    // Opens the desktop's power settings when installed; nothing otherwise.
    void pushButton();
    // Asks for the opposite of the controller's isBuzzerEnabled.
    void setBuzzerState();
    void deviceFailedToSetBuzzerStatus(Device* device) override;

    bool hasBuzzer() const { return mHasBuzzer; }
    void setHasBuzzer(bool hasBuzzer);

    QPushButton* ecoButton() const;
    QPushButton* buzzerButton() const;
    QLabel* buzzerError() const;

signals:
    void hasBuzzerChanged();

private:
    void updateBuzzerButtonText();
    void buzzerSupportChanged();
    // Applies the stored choice once the buzzer is confirmed (an entry YES made first if none).
    void applyStoredChoice();
    void setBuzzerEnabled(bool enabled);
    // The stored choice for this drive; false without an entry.
    bool buzzerEnabledPrefValue() const;
    bool hasBuzzerPrefEntry() const;
    void storeBuzzerPrefValue(bool enabled);

    std::unique_ptr<Ui::EcoView> mUi;
    bool mHasBuzzer = false;
};
