// The status item run for the demo on a machine without a panel: the same objects as
// KZRStatusItem, driven through a short script that writes screenshots and then quits.
//
//     KZRStatusItemDemoShots <folder> [<user name>]
//
// Waits until the drives are listed, opens the status menu (and the encrypted drive's submenu)
// and writes status-menu.png and screen-status-menu.png; shows the unlock window of the locked
// encrypted drive with the user name typed and writes unlock-window.png and
// screen-unlock-window.png. When ZERVA_DEMO_PASSWORD holds that user's password (a simulated
// drive's, from the demo scenario), it unlocks the drive and writes status-menu-unlocked.png.
// Then it quits the way the program quits (locking every drive).

#include "Controllers/DeviceArrayController.h"
#include "Controllers/DeviceController.h"
#include "Controllers/StatusItem/AuthentificationController.h"
#include "Controllers/StatusItem/EncryptedDriveFacts.h"
#include "Controllers/StatusItem/StatusItemAppController.h"
#include "Controllers/StatusItem/StatusItemApplication.h"
#include "Controllers/StatusItem/StatusItemController.h"
#include "Controllers/StatusItem/UnlockWindow.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "ZVMacUtilities/ZVTrace.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

bool save(const QPixmap& picture, const QString& path)
{
    const bool saved = !picture.isNull() && picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

QPixmap screen()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->grabWindow(0) : QPixmap();
}

// The available drives with encryption.
QList<Device*> encryptedDrives(DeviceArrayController* list)
{
    QList<Device*> drives;
    for (DeviceController* controller : list->availableDevices()) {
        if (encryptionOf(controller->mDevice()))
            drives << controller->mDevice();
    }
    return drives;
}

// Opens the menu with the submenus of drives, writes <name>.png and screen-<name>.png, closes it.
bool showMenu(QMenu* menu, const QList<Device*>& drives, const QString& folder, const QString& name)
{
    menu->popup(QPoint(24, 24));
    runFor(500);
    for (Device* drive : drives) {
        for (QAction* action : menu->actions()) {
            if (action->menu() && action->text() == drive->name()) {
                menu->setActiveAction(action);
                action->menu()->popup(menu->geometry().topRight() + QPoint(0, menu->actionGeometry(action).top()));
            }
        }
    }
    runFor(800);
    const bool written = save(menu->grab(), folder + QStringLiteral("/") + name + QStringLiteral(".png"));
    save(screen(), folder + QStringLiteral("/screen-") + name + QStringLiteral(".png"));
    menu->hide();
    runFor(300);
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KZRStatusItem"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2) {
        std::fprintf(stderr, "usage: KZRStatusItemDemoShots <folder> [<user name>]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString userName = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(folder);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    StatusItemAppController::startTracing();

    StatusItemApplication statusItem;
    statusItem.start();
    DeviceArrayController* list = statusItem.deviceList();

    // The drives are listed once their number has stayed the same for a second.
    qsizetype count = -1;
    QElapsedTimer stable;
    stable.start();
    runUntil([&] {
        const qsizetype now = list->availableDevices().size();
        if (now != count) {
            count = now;
            stable.restart();
        }
        bool known = true;
        for (Device* drive : encryptedDrives(list))
            known = known && encryptionOf(drive)->securityIsEnabled() && lockStateRead(*encryptionOf(drive));
        return count > 0 && known && stable.elapsed() > 1000;
    }, 30000);
    std::printf("%lld drives listed\n", static_cast<long long>(list->availableDevices().size()));

    // The unlock window opens by itself for a drive that appears locked; it waits while the menu
    // is shown.
    UnlockWindow* unlockWindow = statusItem.windows()->authentificationWindow();
    std::printf("waiting for the unlock window\n");
    runUntil([&] { return unlockWindow->isVisible(); }, 3000);
    unlockWindow->hide();

    QMenu* menu = statusItem.statusItem()->menu();
    bool written = showMenu(menu, encryptedDrives(list), folder, QStringLiteral("status-menu"));

    const QList<Device*> encrypted = encryptedDrives(list);
    if (!encrypted.isEmpty()) {
        statusItem.statusItem()->lockUnlockDevice(encrypted.first());
        runUntil([&] { return unlockWindow->isVisible() || statusItem.windows()->isLocking(); }, 5000);
        if (unlockWindow->isVisible()) {
            unlockWindow->loginField()->setText(userName);
            unlockWindow->move(80, 60);
            runFor(500);
            written = save(unlockWindow->grab(), folder + QStringLiteral("/unlock-window.png")) && written;
            save(screen(), folder + QStringLiteral("/screen-unlock-window.png"));
            const QString password = qEnvironmentVariable("ZERVA_DEMO_PASSWORD");
            if (!password.isEmpty()) {
                unlockWindow->pwField()->setText(password);
                unlockWindow->fieldsEdited();
                unlockWindow->okButton()->click();
                const EncryptionCapableDevice* encryption = encryptionOf(encrypted.first());
                const bool unlocked = runUntil([&] {
                    return !unlockWindow->isVisible() && encryption->lockState() == LockState::Unlocked
                        && !encrypted.first()->BSDName().isEmpty();
                }, 10000);
                std::printf("%s\n", unlocked ? "unlocked" : "could not unlock");
                runFor(500);
                written = unlocked && showMenu(menu, encrypted, folder, QStringLiteral("status-menu-unlocked")) && written;
            }
        } else {
            std::printf("the encrypted drive is not locked: no unlock window\n");
            written = false;
        }
    }
    QTimer::singleShot(0, &application, [] { QCoreApplication::exit(0); });
    application.exec();
    return written ? 0 : 1;
}
