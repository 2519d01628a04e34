/*
 * Drives a real manager inside the test process against a device service running as a process of
 * its own. A test usually starts the service with its drives, starts the manager, waits until the
 * drives are published, and then selects one and reads back tabs, toolbar, menu or panels. What
 * the service was asked to do is recovered from its log. The accessors go through the application
 * controller, so one has to exist before they are used.
 */
#include "ManagerFixture.h"

#include "Models/Device.h"
#include "dispatcher/DispatcherRoot.h"
#include "manager/MainWindowController.h"
#include "manager/ManagerDeviceList.h"
#include "manager/PanelCatalog.h"
#include "manager/PanelIds.h"
#include "manager/panels/InfoPanelController.h"
#include "platform/ZervaApplications.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <sstream>

RecordingPanel::RecordingPanel(DeviceController* controller, const QString& panelId)
    : PanelController(controller, panelId)
{
}

RecordingPanel::~RecordingPanel()
{
    // The hook is optional, and calling an empty std::function would throw. The reference it gets
    // must not be kept, as the panel is gone right after the call.
    if (whenReleased)
        whenReleased(*this);
}

std::unique_ptr<PanelController> everyPanel(const QString& panelId, DeviceControllerKZR* controller)
{
    // A null result means that no real panel is built for this identifier. The fallback makes sure
    // the caller always gets a panel.
    if (std::unique_ptr<PanelController> built = createBuiltPanel(panelId, controller))
        return built;
    return std::make_unique<RecordingPanel>(controller, panelId);
}

void ManagerFixture::TearDown()
{
    // The order matters: the application goes first, while the dispatcher and the service it works
    // with still exist, and the service goes last. Each step also copes with a part that the test
    // never started.
    app.reset();
    statusItem.reset();
    DispatcherRoot::destroy();
    service.reset();
}

void ManagerFixture::startService(const std::vector<service::DriveRecord>& drives)
{
    // A second call in the same test ends the previous service and puts a new one in its place. An
    // empty list gives a running service without drives.
    service.emplace(ServiceProcess::writeScenario(drives));
    ASSERT_TRUE(service->start()) << service->log();
}

void ManagerFixture::startManager(PanelFactory factory)
{
    app = std::make_unique<AppController>();
    // The factory and the quit action have to be in place before start(), so that no panel is made
    // by another factory and no quit request goes uncounted.
    app->mDeviceArrayController()->setPanelFactory(std::move(factory));
    app->mMainWindowController()->setQuitAction([this] { ++quitCalls; });
    app->start();
}

bool ManagerFixture::waitForPublished(int count)
{
    // Runs the event loop while waiting, which the manager needs to receive the service's answers
    // in this same thread. It returns as soon as the count matches exactly, or false after 15
    // seconds. Waiting for 0 therefore succeeds at once while the list is still empty.
    return QTest::qWaitFor([&] { return list()->availableDevices().size() == count; }, 15000);
}

DeviceControllerKZR* ManagerFixture::controller(const std::string& deviceId) const
{
    for (DeviceController* published : list()->availableDevices()) {
        if (published->deviceId() == QString::fromStdString(deviceId))
            return qobject_cast<DeviceControllerKZR*>(published);
    }
    return nullptr;
}

void ManagerFixture::select(const std::string& deviceId)
{
    // A drive that is not published gives a null selection, so wait for it to be published first.
    list()->selectDevice(controller(deviceId));
}

void ManagerFixture::listenAsStatusItem()
{
    // Takes the status item's own identifier, so events addressed to it arrive here. The
    // connection ends with the receiver, which TearDown releases before the list it fills is
    // destroyed.
    statusItem = std::make_unique<AppleEventReceiver>(QString::fromLatin1(zerva::kStatusItemBundleIdentifier));
    ASSERT_TRUE(statusItem->listen()) << statusItem->errorString().toStdString();
    QObject::connect(statusItem.get(), &AppleEventReceiver::eventReceived,
                     [this](const platform::AppleEvent& event) { statusItemEvents << event; });
}

MainWindowController* ManagerFixture::window() const { return app->mMainWindowController(); }
ManagerDeviceList* ManagerFixture::list() const { return app->mDeviceArrayController(); }

InfoPanelController* ManagerFixture::infoPanel(const std::string& deviceId) const
{
    DeviceControllerKZR* drive = controller(deviceId);
    // Null both for a drive that is not published and for one whose panel under that identifier is
    // of another class.
    return drive ? qobject_cast<InfoPanelController*>(drive->getPanelWithId(PanelIds::kInfo)) : nullptr;
}

QStringList ManagerFixture::tabs() const
{
    QStringList labels;
    for (int tab = 0; tab < window()->mTabView()->count(); ++tab)
        labels << window()->mTabView()->tabText(tab);
    return labels;
}

QStringList ManagerFixture::toolbarItems() const
{
    QStringList identifiers;
    for (QAction* item : window()->mToolBar()->actions())
        identifiers << item->data().toString();
    return identifiers;
}

QStringList ManagerFixture::menuEntries() const
{
    QStringList entries;
    for (QAction* entry : window()->mDeviceMenu()->actions()) {
        if (entry->isSeparator())
            entries << QStringLiteral("---");
        else
            entries << QStringLiteral("%1 %2 [%3]").arg(entry->text(), entry->shortcut().toString(), entry->data().toString());
    }
    return entries;
}

std::vector<std::string> ManagerFixture::commandArguments(const std::string& deviceId, const std::string& command) const
{
    std::vector<std::string> found;
    // The log is read as it stands at this moment, so a test has to wait for the command's effect
    // before it asks.
    std::istringstream lines(service->log());
    // With the line "drive D1: eject [now]" the marker is "drive D1: eject [", 17 characters long.
    // The text from 17 up to the bracket at 20 gives "now". The closing colon and the bracket keep
    // D1 from matching D10, and a command from matching a longer name.
    const std::string marker = "drive " + deviceId + ": " + command + " [";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(marker);
        if (at == std::string::npos)
            continue;
        const auto from = at + marker.size();
        const auto to = line.find(']', from);
        // Without a closing bracket the rest of the line is taken. An empty pair of brackets gives
        // an empty string, so the call still counts.
        found.push_back(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    return found;
}

service::DriveRecord ManagerFixture::drive(service::DriveFamily family, const std::string& deviceId, int disk)
{
    return service::makeDrive(family, deviceId, disk);
}

service::DriveRecord ManagerFixture::encryptedDrive(const std::string& deviceId, int disk)
{
    service::DriveRecord record = service::makeDrive(service::DriveFamily::Encrypted, deviceId, disk);
    // Assigned, not appended, so the drive has exactly this one user, whatever makeDrive() set.
    record.users = { { 1, "alice", "Alice-Pass-1", true } };
    return record;
}
