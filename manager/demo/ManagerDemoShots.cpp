// The manager run for the demo on a machine without a display: the same objects as
// "Zerva Drivestead", driven through a short script that writes screenshots and then quits. It
// runs from the Contents/MacOS folder of a copy of the manager's bundle, as the manager does.
//
//     ZervaDrivesteadDemoShots <folder> [<drive count>]
//
// Waits until the drives are listed (9 unless told), writes main-window.png (the drive list with
// every drive, the first one selected), then selects the first drive with mounted volumes, waits
// for its capacities and volume space and writes info-panel.png. Then selects the first drive
// with alerts, waits for its RAID volumes and e-mail settings and writes alerts-panel.png and
// email-alerts-panel.png. Then selects the first drive with encryption on and two users or more,
// writes security-users.png (its users table) and login-sheet.png (the log-in sheet over the
// window, a login typed). Then it switches the encryption on, through the security panel's
// administrator sheet and its warning answered "Format", on the first encryption-capable drive
// without users, and writes formating-panel.png during the run and security-panel.png after it.
// Last it assigns the home folder to the first button event of the first drive with a shortcut
// button (through the launcher of the bundle it runs in) and writes shortcut-panel.png, writes
// eco-panel.png (the first drive with a temperature buzzer, else the first drive), and writes
// preferences-window.png and installation-window.png (the installation window listing the
// components, as a start without them shows it).

#include "manager/AppController.h"
#include "Models/Device.h"
#include "manager/views/DeviceCell.h"
#include "Controllers/DeviceController.h"
#include "manager/panels/EmailAlertsPanelController.h"
#include "manager/views/EmailSlot.h"
#include "manager/views/ItemCollectionView.h"
#include "manager/panels/AlertsPanelController.h"
#include "manager/panels/EcoPanelController.h"
#include "manager/panels/ShortcutPanelController.h"
#include "manager/installation/InstallationViewController.h"
#include "manager/installation/KZRInstallationApp.h"
#include "manager/views/EventViewController.h"
#include "manager/PrefsController.h"
#include "Models/EncryptionCapableDevice.h"
#include "manager/panels/FormatingPanelController.h"
#include "manager/panels/InfoPanelController.h"
#include "manager/panels/SecurityDisabledPanelController.h"
#include "manager/panels/SecurityEnabledPanelController.h"
#include "manager/sheets/AdminInfoSheetController.h"
#include "manager/sheets/AuthentificationSheetController.h"
#include "manager/AlertPresenter.h"
#include "manager/MainWindowController.h"
#include "manager/ManagerDeviceList.h"
#include "manager/PanelIds.h"
#include "Models/User.h"
#include "ZVMacUtilities/ZVVolumeUtilities.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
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

template <typename Panel>
Panel* panelOf(DeviceController* controller, const QString& panelId)
{
    auto* drive = qobject_cast<DeviceControllerKZR*>(controller);
    return drive ? qobject_cast<Panel*>(drive->getPanelWithId(panelId)) : nullptr;
}

void showLastTab(MainWindowController* window)
{
    window->selectTabViewAtIndex(window->mTabView()->count() - 1);
}

// The window with a sheet drawn over it, where a sheet opens: centred under the title.
QPixmap windowWithSheet(QMainWindow* window, QWidget* sheet)
{
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    const QPixmap sheetPicture = sheet->grab();
    const QPoint corner((picture.width() - sheetPicture.width()) / 2, window->menuWidget() ? window->menuWidget()->height() : 0);
    painter.drawPixmap(corner, sheetPicture);
    painter.setPen(QColor(0x99, 0x99, 0x99));
    painter.drawRect(QRect(corner, sheetPicture.size()).adjusted(0, 0, -1, -1));
    return picture;
}

// The users table of the first drive with encryption on and two users or more, then its log-in
// sheet with a login typed.
bool saveSecurityPanel(MainWindowController* window, ManagerDeviceList* list, const QString& folder)
{
    for (DeviceController* drive : list->availableDevices()) {
        auto* panel = panelOf<SecurityEnabledPanelController>(drive, PanelIds::kSecurityEnabled);
        auto* encrypted = qobject_cast<EncryptionCapableDevice*>(drive->mDevice());
        if (!panel || !encrypted || encrypted->countUsers() < 2)
            continue;
        list->selectDevice(drive);
        window->mainWindow()->resize(900, 600);
        showLastTab(window);
        static_cast<void>(QTest::qWaitFor([&] {
            const QList<User*> users = encrypted->mUsers();
            return std::all_of(users.begin(), users.end(), [](const User* user) { return !user->mName().isEmpty(); });
        }, 15000));
        QTest::qWait(500);
        bool written = save(window->mainWindow()->grab(), folder + QStringLiteral("/security-users.png"));
        panel->editButton()->click();
        AuthentificationSheetController* sheet = panel->mAuthentificationSheetController();
        QTest::keyClicks(sheet->loginField(), QStringLiteral("alice"));
        QTest::qWait(300);
        written = save(windowWithSheet(window->mainWindow(), sheet), folder + QStringLiteral("/login-sheet.png")) && written;
        sheet->cancelButton()->click();
        return written;
    }
    std::fprintf(stderr, "no drive with encryption on and two users\n");
    return false;
}

// The first drive with encryption but no users yet, with its security and formatting panels.
DeviceController* driveToEncrypt(ManagerDeviceList* list)
{
    for (DeviceController* drive : list->availableDevices()) {
        auto* encrypted = qobject_cast<EncryptionCapableDevice*>(drive->mDevice());
        if (encrypted && !encrypted->securityIsEnabled() && encrypted->countUsers() == 0
            && panelOf<SecurityDisabledPanelController>(drive, PanelIds::kSecurityDisabled)
            && panelOf<FormatingPanelController>(drive, PanelIds::kSecurityFormating))
            return drive;
    }
    return nullptr;
}

// Answers the reformat warning as a user choosing "Format" would.
class FormatAnswer : public AlertPresenter {
public:
    void present(const AlertRequest& alert, Done done) override { done(std::max(0, int(alert.buttons.indexOf(QStringLiteral("Format"))))); }
};

// Enables the encryption of a drive as a user does: the administrator sheet of its security panel,
// then "Format" in the warning; writes the formatting panel during the run and the security panel
// after it.
bool enableEncryption(MainWindowController* window, ManagerDeviceList* list, DeviceController* drive, const QString& folder)
{
    auto* security = panelOf<SecurityDisabledPanelController>(drive, PanelIds::kSecurityDisabled);
    FormatingPanelController* panel = panelOf<FormatingPanelController>(drive, PanelIds::kSecurityFormating);
    list->selectDevice(drive);
    showLastTab(window);
    QTest::qWait(500);
    security->enableButton()->click();
    AdminInfoSheetController* sheet = security->mAdminInfoSheetController();
    QTest::keyClicks(sheet->loginCell(), QStringLiteral("demo"));
    QTest::keyClicks(sheet->pw1Cell(), QStringLiteral("Demo-Admin-9"));
    QTest::keyClicks(sheet->pw2Cell(), QStringLiteral("Demo-Admin-9"));
    FormatAnswer format;
    AlertPresenter::setCurrent(&format);
    sheet->okButton()->click();
    AlertPresenter::setCurrent(nullptr);
    if (!panel->isRunning()) {
        std::fprintf(stderr, "the security panel did not start the formatting\n");
        return false;
    }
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

// The first button event of the first drive with a shortcut button, assigned to open the home
// folder, as a drop on its event view does.
bool saveShortcutPanel(MainWindowController* window, ManagerDeviceList* list, const QString& folder)
{
    for (DeviceController* drive : list->availableDevices()) {
        auto* panel = panelOf<ShortcutPanelController>(drive, PanelIds::kShortcut);
        if (!panel)
            continue;
        list->selectDevice(drive);
        window->mainWindow()->resize(900, 640);
        window->selectTabViewAtIndex(int(qobject_cast<DeviceControllerKZR*>(drive)->mPanelsToDisplay().indexOf(panel)));
        if (!QTest::qWaitFor([&] { return !panel->eventsControllers().isEmpty(); }, 15000)) {
            std::fprintf(stderr, "the shortcut panel shows no button event\n");
            return false;
        }
        panel->eventsControllers().first()->dropDidEndWithPath(QDir::homePath());
        QTest::qWait(500);
        return save(window->mainWindow()->grab(), folder + QStringLiteral("/shortcut-panel.png"));
    }
    std::fprintf(stderr, "no drive with a shortcut button\n");
    return false;
}

// The eco panel of the first drive with a temperature buzzer (else of the first drive).
bool saveEcoPanel(MainWindowController* window, ManagerDeviceList* list, const QString& folder)
{
    DeviceController* chosen = nullptr;
    for (DeviceController* drive : list->availableDevices()) {
        auto* panel = panelOf<EcoPanelController>(drive, PanelIds::kEco);
        if (panel && (!chosen || panel->hasBuzzer())) {
            chosen = drive;
            if (panel->hasBuzzer())
                break;
        }
    }
    if (!chosen) {
        std::fprintf(stderr, "no drive with an eco panel\n");
        return false;
    }
    list->selectDevice(chosen);
    window->mainWindow()->resize(900, 600);
    return saveTab(window, qobject_cast<DeviceControllerKZR*>(chosen), panelOf<EcoPanelController>(chosen, PanelIds::kEco),
        folder + QStringLiteral("/eco-panel.png"));
}

bool savePreferencesWindow(AppController* controller, const QString& folder)
{
    controller->showPrefsPanel();
    QWidget* prefs = controller->mPrefsController()->window();
    QTest::qWait(500);
    const bool written = save(prefs->grab(), folder + QStringLiteral("/preferences-window.png"));
    prefs->close();
    return written;
}

// The installation window as a start without the components shows it, its details open.
bool saveInstallationWindow(AppController* controller, const QString& folder)
{
    QStringList paths;
    for (const std::string& path : KZRInstallationApp::componentPaths())
        paths << QString::fromStdString(path);
    InstallationViewController installation(paths, controller->installation(), QString());
    installation.setQuitAction([] {});
    installation.beginInstallationWindow();
    installation.clickDetails(true);
    QTest::qWait(500);
    const bool written = save(installation.installationWindow()->grab(), folder + QStringLiteral("/installation-window.png"));
    installation.endInstallationWindow();
    return written;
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
    // As the manager starts with its components in place.
    controller.setChecksInstallation(false);
    static_cast<void>(controller.startUp());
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
        if (device && !ZVMountPointsFromBSDName(device->BSDName().toStdString()).empty() && panelOf<InfoPanelController>(drive, PanelIds::kInfo)) {
            withVolumes = drive;
            break;
        }
    }
    if (!withVolumes) {
        std::fprintf(stderr, "no drive with mounted volumes\n");
        return 1;
    }
    list->selectDevice(withVolumes);
    InfoPanelController* info = panelOf<InfoPanelController>(withVolumes, PanelIds::kInfo);
    const bool filled = QTest::qWaitFor([&] {
        return info->formatedCapacityString() != QLatin1String("-") && info->freeCapacityString() != QLatin1String("-");
    }, 15000);
    if (!filled)
        std::fprintf(stderr, "the information panel did not get its capacities\n");
    main->resize(900, 600);
    QTest::qWait(500);
    written = save(main->grab(), folder + QStringLiteral("/info-panel.png")) && written;
    written = saveAlertPanels(window, list, folder) && written;
    written = saveSecurityPanel(window, list, folder) && written;

    DeviceController* toEncrypt = driveToEncrypt(list);
    if (!toEncrypt) {
        std::fprintf(stderr, "no encryption-capable drive without users\n");
        return 1;
    }
    written = enableEncryption(window, list, toEncrypt, folder) && written;
    written = saveShortcutPanel(window, list, folder) && written;
    written = saveEcoPanel(window, list, folder) && written;
    written = savePreferencesWindow(&controller, folder) && written;
    written = saveInstallationWindow(&controller, folder) && written;
    return written ? 0 : 1;
}
