#pragma once

#include "Controllers/DeviceArrayController.h"
#include "Controllers/StatusItem/AuthentificationController.h"
#include "Controllers/StatusItem/StatusItemAppController.h"
#include "Controllers/StatusItem/StatusItemController.h"
#include "dispatcher/qt/ClientRootOwner.h"
#include "service/DriveRecord.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/ServiceRoundTrip.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppleEventReceiver;
class EncryptionCapableDevice;
class QMenu;

// Runs the event loop until condition holds or timeoutMs has passed; answers the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = int(testing_support::kPatience.count()));
// Proves that every Apple event this process sent to bundleIdentifier so far has reached receiver
// (which listens for it): sends a marker event after them and waits until it arrives.
bool appleEventRoundTrip(AppleEventReceiver& receiver, const std::string& bundleIdentifier);

// The menu as lines: an item's text ("(off) " first when disabled), "---" for a separator, and a
// submenu's lines after its item, each prefixed with the item's text and " / ".
QStringList describeMenu(const QMenu* menu);

// The status item's controllers in this process against the device service stand-in (its own
// process, over the real ports), with short time-outs and a recording folder opener.
class StatusItemFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // The service with these drives; fails the test when it does not start.
    void startService(const std::vector<service::DriveRecord>& drives);
    // The device list, the windows, the status menu and the application controller.
    void startStatusItem();
    bool waitForPublished(int count);
    // Waits until the drive is available with its lock state read (security off counts as read).
    EncryptionCapableDevice* waitForEncryption(const std::string& deviceId);

    // An encrypted drive with the users alice (administrator, "Alice-Pass-1") and bob
    // ("Bob-Pass-2"), locked or not.
    static service::DriveRecord encryptedDrive(const std::string& deviceId, int disk, bool locked);
    static service::DriveRecord plainDrive(const std::string& deviceId, int disk,
                                           const std::vector<std::string>& volumes);

    Device* device(const std::string& deviceId) const;
    // The device ids that command was sent to, in the order the service carried them out.
    std::vector<std::string> commandsSent(const std::string& command) const;
    // "Locked" state as the service sees it: true while the drive's volumes are off the mount table.
    bool volumesMounted(const std::string& deviceId) const;

    // The client root, owned by the fixture as the application owns it.
    std::optional<ClientRootOwner> root { std::in_place };
    std::optional<ServiceProcess> service;
    std::unique_ptr<DeviceArrayController> list;
    std::unique_ptr<AuthentificationController> windows;
    std::unique_ptr<StatusItemController> statusItem;
    std::unique_ptr<StatusItemAppController> app;
    QStringList openedFolders;
    int quitCalls = 0;
    int managerQuitCalls = 0;
};
