// The manager run for the demo on a machine without a display: the same objects as
// "Zerva Drivestead", driven through a short script that writes screenshots and then quits.
//
//     ZervaDrivesteadDemoShots <folder> [<drive count>]
//
// Waits until the drives are listed (9 unless told), writes main-window.png (the drive list with
// every drive, the first one selected), then selects the first drive with mounted volumes, waits
// for its capacities and volume space and writes info-panel.png. Then selects the first drive
// with alerts, waits for its RAID volumes and e-mail settings and writes alerts-panel.png and
// email-alerts-panel.png. Then it switches the encryption on, through the formatting panel, on
// the first encryption-capable drive without users, and writes formating-panel.png during the run
// and security-panel.png after it.

#include "manager/AppController.h"
#include "Models/Device.h"
#include "manager/views/DeviceCell.h"
#include "Controllers/DeviceController.h"
#include "manager/panels/EmailAlertsPanelController.h"
#include "manager/views/EmailSlot.h"
#include "manager/views/ItemCollectionView.h"
#include "manager/panels/AlertsPanelController.h"
#include "Models/EncryptionCapableDevice.h"
#include "manager/panels/FormatingPanelController.h"
#include "manager/panels/InfoPanelController.h"
#include "manager/MainWindowController.h"
#include "manager/ManagerDeviceList.h"
#include "manager/PanelIds.h"
#include "Models/User.h"
#include "ZVMacUtilities/ZVVolumeUtilities.h"

#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolBar>

#include <cstdio>

namespace {

bool save(const QPixmap& picture, const QString& path)
{
    const bool saved = !picture.isNull() && picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

InfoPanelController* infoPanelOf(DeviceController* controller)
{
    auto* drive = qobject_cast<DeviceControllerKZR*>(controller);
    return drive ? qobject_cast<InfoPanelController*>(drive->getPanelWithId(PanelIds::kInfo)) : nullptr;
}

// Selects the tab of the drive's panel and writes the window.
bool saveTab(MainWindowController* window, DeviceControllerKZR* drive, PanelController* panel, const QString& path)
{
    window->selectTabViewAtIndex(int(drive->mPanelsToDisplay().indexOf(panel)));
    QTest::qWait(500);
    return save(window->mainWindow()->grab(), path);
}

// The alerts and e-mail panels of the first drive with alerts, once its volumes and addresses
// are shown.
bool saveAlertPanels(MainWindowController* window, ManagerDeviceList* list, const QString& folder)
{
    for (DeviceController* controller : list->availableDevices()) {
        auto* drive = qobject_cast<DeviceControllerKZR*>(controller);
        auto* alerts = drive ? qobject_cast<AlertsPanelController*>(drive->getPanelWithId(PanelIds::kAlerts)) : nullptr;
        auto* emails = drive ? qobject_cast<EmailAlertsPanelController*>(drive->getPanelWithId(PanelIds::kEmailAlerts)) : nullptr;
        if (!alerts || !emails)
            continue;
        list->selectDevice(drive);
        static_cast<void>(QTest::qWaitFor([&] { return alerts->hddStatusesCV()->itemCount() > 0 && !emails->emails().first()->email().isEmpty(); }, 15000));
        window->mainWindow()->resize(900, 640);
        return saveTab(window, drive, alerts, folder + QStringLiteral("/alerts-panel.png"))
            && saveTab(window, drive, emails, folder + QStringLiteral("/email-alerts-panel.png"));
    }
    std::fprintf(stderr, "no drive with alerts\n");
    return false;
}

FormatingPanelController* formatingPanelOf(DeviceController* controller)
{
    auto* drive = qobject_cast<DeviceControllerKZR*>(controller);
    return drive ? qobject_cast<FormatingPanelController*>(drive->getPanelWithId(PanelIds::kSecurityFormating)) : nullptr;
}

// The first drive with encryption but no users yet, and its formatting panel.
DeviceController* driveToEncrypt(ManagerDeviceList* list)
{
    for (DeviceController* drive : list->availableDevices()) {
        auto* encrypted = qobject_cast<EncryptionCapableDevice*>(drive->mDevice());
        if (encrypted && !encrypted->securityIsEnabled() && encrypted->countUsers() == 0 && formatingPanelOf(drive))
            return drive;
    }
    return nullptr;
}

void showLastTab(MainWindowController* window)
{
    window->mTabView()->setCurrentIndex(window->mTabView()->count() - 1);
}

// Enables the encryption of a drive through its formatting panel, as the security panel's
// "Format" does; writes the panel during the run and the security panel after it.
bool enableEncryption(MainWindowController* window, ManagerDeviceList* list, DeviceController* drive, const QString& folder)
{
    FormatingPanelController* panel = formatingPanelOf(drive);
    list->selectDevice(drive);
    QTest::qWait(500);
    panel->setMNewAdmin(new User(QStringLiteral("demo"), QStringLiteral("Demo-Admin-9"), true));
    drive->setSecurityPanelWithID(PanelIds::kSecurityFormating);
    panel->beginFormatingProcess();
    showLastTab(window);
    static_cast<void>(QTest::qWaitFor([&] { return panel->progressBar()->value() >= 3 || !panel->isRunning(); }, 15000));
    bool written = save(window->mainWindow()->grab(), folder + QStringLiteral("/formating-panel.png"));
    if (!QTest::qWaitFor([&] { return !panel->isRunning(); }, 60000)) {
        std::fprintf(stderr, "the formatting run did not end\n");
        return false;
    }
    QTest::qWait(800);
    showLastTab(window);
    QTest::qWait(300);
    return save(window->mainWindow()->grab(), folder + QStringLiteral("/security-panel.png")) && written;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zerva Drivestead"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: ZervaDrivesteadDemoShots <folder> [<drive count>]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int expected = argc > 2 ? std::atoi(argv[2]) : 9;

    AppController controller;
    MainWindowController* window = controller.mMainWindowController();
    ManagerDeviceList* list = controller.mDeviceArrayController();
    window->setQuitAction([] {});
    controller.start();
    if (!QTest::qWaitFor([&] { return list->availableDevices().size() >= expected; }, 30000)) {
        std::fprintf(stderr, "only %d of %d drives became available\n", int(list->availableDevices().size()), expected);
        return 1;
    }

    // Tall enough for every row of the list.
    QMainWindow* main = window->mainWindow();
    const int chrome = main->menuWidget()->sizeHint().height() + window->mToolBar()->sizeHint().height() + 8;
    main->resize(900, std::max(600, chrome + expected * DeviceCell::kRowHeight));
    list->selectDeviceAtIndex(0);
    QTest::qWait(800);
    bool written = save(main->grab(), folder + QStringLiteral("/main-window.png"));

    DeviceController* withVolumes = nullptr;
    for (DeviceController* drive : list->availableDevices()) {
        const Device* device = drive->mDevice();
        if (device && !ZVMountPointsFromBSDName(device->BSDName().toStdString()).empty() && infoPanelOf(drive)) {
            withVolumes = drive;
            break;
        }
    }
    if (!withVolumes) {
        std::fprintf(stderr, "no drive with mounted volumes\n");
        return 1;
    }
    list->selectDevice(withVolumes);
    InfoPanelController* info = infoPanelOf(withVolumes);
    const bool filled = QTest::qWaitFor([&] {
        return info->formatedCapacityString() != QLatin1String("-") && info->freeCapacityString() != QLatin1String("-");
    }, 15000);
    if (!filled)
        std::fprintf(stderr, "the information panel did not get its capacities\n");
    main->resize(900, 600);
    QTest::qWait(500);
    written = save(main->grab(), folder + QStringLiteral("/info-panel.png")) && written;
    written = saveAlertPanels(window, list, folder) && written;

    DeviceController* toEncrypt = driveToEncrypt(list);
    if (!toEncrypt) {
        std::fprintf(stderr, "no encryption-capable drive without users\n");
        return 1;
    }
    written = enableEncryption(window, list, toEncrypt, folder) && written;
    return written ? 0 : 1;
}
