#pragma once

#include "manager/AppController.h"
#include "manager/DeviceControllerKZR.h"
#include "platform/qt/AppleEventReceiver.h"
#include "service/DriveRecord.h"
#include "tests/support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <functional>

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class InfoPanelController;
class MainWindowController;
class ManagerDeviceList;

// A panel of a kind later issues build, standing in with its identifier so the panel-set rules
// can be checked now; it counts the calls the main window and the drive's controller make.
class RecordingPanel : public PanelController {
    Q_OBJECT
public:
    RecordingPanel(DeviceController* controller, const QString& panelId);
    // Calls whenReleased while the panel is still whole (QObject::destroyed comes too late to
    // read the counts).
    ~RecordingPanel() override;
    void displayContents() override { ++displayCalls; }
    void endSheets() override { ++endSheetCalls; }
    int displayCalls = 0;
    int endSheetCalls = 0;
    std::function<void(const RecordingPanel&)> whenReleased;
};

// The built panels, and a RecordingPanel for every other identifier.
std::unique_ptr<PanelController> everyPanel(const QString& panelId, DeviceControllerKZR* controller);

// The manager's application controller in this process against the device service stand-in
// (its own process, over the real ports), with the window shown offscreen and the quit action
// counted.
class ManagerFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // The service with these drives; fails the test when it does not start.
    void startService(const std::vector<service::DriveRecord>& drives);
    // The application controller, with factory making the drives' panels.
    void startManager(PanelFactory factory = &everyPanel);
    bool waitForPublished(int count);
    // The published controller of the drive; null when it is not published.
    DeviceControllerKZR* controller(const std::string& deviceId) const;
    // Selects the drive in the list as a click would.
    void select(const std::string& deviceId);
    // Receives the Apple events sent to the status item from now on.
    void listenAsStatusItem();

    MainWindowController* window() const;
    ManagerDeviceList* list() const;
    InfoPanelController* infoPanel(const std::string& deviceId) const;

    // The tabs' labels, the toolbar items' identifiers, the device menu's entries as
    // "<text> <shortcut> [<tag>]" ("---" for a separator).
    QStringList tabs() const;
    QStringList toolbarItems() const;
    QStringList menuEntries() const;

    // The arguments of every command of that name the service carried out for the drive, in order.
    std::vector<std::string> commandArguments(const std::string& deviceId, const std::string& command) const;

    static service::DriveRecord drive(service::DriveFamily family, const std::string& deviceId, int disk);
    static service::DriveRecord encryptedDrive(const std::string& deviceId, int disk);

    std::optional<ServiceProcess> service;
    std::unique_ptr<AppController> app;
    std::unique_ptr<AppleEventReceiver> statusItem;
    QList<platform::AppleEvent> statusItemEvents;
    int quitCalls = 0;
};
