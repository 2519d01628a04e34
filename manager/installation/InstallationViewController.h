#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class KZRInstallationApp;
class QDBusConnection;
class QWidget;

namespace Ui {
class Installation;
}

// The installation window: the components to install (shown under Details), OK to install them
// with administrator rights, Cancel to quit. A finished installation asks for the restart, a
// failed one shows the failure alert and quits. Main thread only.
class InstallationViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDetailsHeight = 125;

    InstallationViewController(const QStringList& files, KZRInstallationApp* installation, const QString& bundlePath,
        QObject* parent = nullptr);
    ~InstallationViewController() override;

    QWidget* installationWindow() const { return mWindow.get(); }
    QStringList mFiles() const { return mFileList; }
    void setMFiles(const QStringList& files);

    void beginInstallationWindow();
    void endInstallationWindow();
    void clickOK();
    void clickCancel();
    void clickDetails(bool on);

    // Quitting the application and restarting the computer; tests replace both.
    void setQuitAction(std::function<void()> quit) { mQuit = std::move(quit); }
    void setRestartAction(std::function<void()> restart) { mRestart = std::move(restart); }

    // Asks logind on bus (the system bus unless given) to reboot, interactive; false when the
    // call fails.
    static bool requestRestart(const QDBusConnection& bus);
    static bool requestRestart();

private:
    std::unique_ptr<QWidget> mWindow;
    std::unique_ptr<Ui::Installation> mUi;
    QStringList mFileList;
    KZRInstallationApp* mInstallation;
    std::function<void()> mQuit;
    std::function<void()> mRestart;
};
