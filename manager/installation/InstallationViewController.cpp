/*
 * Shows the list of components, starts the installation on OK and ends in one of two alerts. The
 * buttons are wired to the click methods, which callers may also call directly. Both alerts and
 * Cancel finish through mQuit, and the success alert calls mRestart before it; both are
 * replaceable functions, so the flow can run without ending the process or rebooting. The
 * installation object is borrowed and has to outlive the window's use of it.
 */
#include "InstallationViewController.h"

#include "KZRInstallationApp.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "manager/AlertPresenter.h"
#include "platform/ApplicationBundles.h"
#include "ui_Installation.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

InstallationViewController::InstallationViewController(const QStringList& files, KZRInstallationApp* installation,
    const QString& bundlePath, QObject* parent)
    : QObject(parent)
    , mWindow(std::make_unique<QWidget>())
    , mUi(std::make_unique<Ui::Installation>())
    , mInstallation(installation)
    , mQuit([] { QApplication::quit(); })
    , mRestart([] { requestRestart(); })
{
    mUi->setupUi(mWindow.get());
    const std::string bundle = bundlePath.toStdString();
    // A key absent from the bundle becomes empty text, so the title keeps its shape with a gap.
    const auto info = [&](const char* key) { return QString::fromStdString(platform::bundleInfoString(bundle, key).value_or("")); };
    mWindow->setWindowTitle(QStringLiteral("%1 - v%2 (%3)").arg(info("CFBundleExecutable"), info("CFBundleShortVersionString"), info("CFBundleVersion")));
    mUi->mTableView->setColumnCount(1);
    mUi->mTableView->hide();
    connect(mUi->okButton, &QPushButton::clicked, this, &InstallationViewController::clickOK);
    connect(mUi->cancelButton, &QPushButton::clicked, this, &InstallationViewController::clickCancel);
    connect(mUi->detailsButton, &QPushButton::clicked, this, &InstallationViewController::clickDetails);
    setMFiles(files);
}

InstallationViewController::~InstallationViewController() = default;

// The row count is set first because setItem needs an existing row. The table owns the items and
// deletes those it drops or replaces, so the method can be called again with another list.
void InstallationViewController::setMFiles(const QStringList& files)
{
    mFileList = files;
    mUi->mTableView->setRowCount(int(files.size()));
    for (int row = 0; row < files.size(); ++row)
        mUi->mTableView->setItem(row, 0, new QTableWidgetItem(files[row]));
}

void InstallationViewController::beginInstallationWindow()
{
    mWindow->setWindowModality(Qt::ApplicationModal);
    mWindow->show();
}

void InstallationViewController::endInstallationWindow()
{
    mWindow->close();
}

// The button is set here as well because a direct call, unlike a click, has not toggled it. The
// height changes relative to the current one, so calls have to alternate: 300 grows to 425 with
// the details and returns to 300 without them.
void InstallationViewController::clickDetails(bool on)
{
    mUi->detailsButton->setChecked(on);
    const QRect frame = mWindow->geometry();
    const int height = frame.height() + (on ? kDetailsHeight : -kDetailsHeight);
    mUi->mTableView->setVisible(on);
    // A minimum height left by the layout could stop the window from shrinking back.
    mWindow->setMinimumHeight(0);
    mWindow->setGeometry(frame.x(), frame.y(), frame.width(), height);
}

// Without an installation object OK takes the failure path. On success the window closes before
// the alert opens, and since the alert has a single button its index is ignored; the restart is
// requested before the quit, and the quit follows even when the restart is refused.
void InstallationViewController::clickOK()
{
    if (mInstallation && mInstallation->performInstallation()) {
        endInstallationWindow();
        AlertRequest restart;
        restart.messageText = QStringLiteral("Please restart your computer before using KZR");
        restart.informativeText = restart.messageText;
        restart.buttons = QStringList { QStringLiteral("Restart now") };
        AlertPresenter::current().present(restart, [this](int) {
            mRestart();
            mQuit();
        });
        return;
    }
    AlertRequest failure;
    failure.messageText = tr("Installation of Zerva Drivestead failed.");
    failure.informativeText = tr("Please download Zerva Drivestead again from https://support.zerva.com and install it again.");
    failure.style = AlertRequest::Style::Critical;
    AlertPresenter::current().present(failure, [this](int) { mQuit(); });
}

void InstallationViewController::clickCancel()
{
    mQuit();
}

bool InstallationViewController::requestRestart()
{
    return requestRestart(QDBusConnection::systemBus());
}

bool InstallationViewController::requestRestart(const QDBusConnection& bus)
{
    QDBusMessage reboot = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
    // The argument allows logind to have the user asked for authorisation where a reboot needs it.
    reboot << true;
    // Waits for the answer; a missing service or a reply timeout also arrives as an error message.
    const QDBusMessage answer = bus.call(reboot);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        ZVLog("Restart refused: %s", answer.errorMessage().toUtf8().constData());
        return false;
    }
    return true;
}
