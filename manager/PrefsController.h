#pragma once

#include <QObject>
#include <QString>

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class KZRInstallationApp;

namespace Ui {
class Preferences;
}

// The preferences window: the version line and three switches, each read from and written to
// the store the rest of the system reads (the status item's login item, "KZREnableLogs" of the
// any-user domain written by the device service, the user's "autoForceUnmount"), and the
// removal of the whole system. The switches keep no state: every read goes to the store, and
// the window follows the two preference files as they change. A logs switch the user flipped
// shows the asked value until the service stored it, or at most serviceAnswerTime, after which
// it shows the stored value again. Main thread only.
class PrefsController : public QObject {
    Q_OBJECT
public:
    // bundlePath: the manager's bundle (version line, the status item inside it).
    explicit PrefsController(QString bundlePath, QObject* parent = nullptr);
    ~PrefsController() override;

    QWidget* window() const { return mWindow.get(); }
    void showWindow();

    bool startAtLogin() const;
    void setStartAtLogin(bool on);
    // The stored "KZREnableLogs" (re-read); false with a trace line when absent.
    bool enableLogs() const;
    // Asks the device service to store the flag ("Command_EnableLogs", a root-level command).
    void setEnableLogs(bool on);
    bool autoForceUnmount() const;
    void setAutoForceUnmount(bool on);

    // Removes the system (installation: installer, when set), shows the outcome, asks the status
    // item to quit and quits the manager (quit action).
    void clickUninstall();
    void setInstallation(KZRInstallationApp* installation) { mInstallation = installation; }
    void setQuitAction(std::function<void()> quit) { mQuit = std::move(quit); }
    // What asks the status item to quit; ZVQuitApplication("KZRStatusItem") unless replaced.
    void setStatusItemQuitAction(std::function<void()> quit) { mQuitStatusItem = std::move(quit); }

    QString versionLine() const;

    // How long a flipped logs switch waits for the service to store it (2 s unless set).
    void setServiceAnswerTime(std::chrono::milliseconds time) { mServiceAnswerTime = time; }

private:
    QString statusItemPath() const;
    void refreshSwitches();
    void enableLogsClicked(bool on);
    void storeChanged();
    void watchStores();

    QString mBundlePath;
    std::unique_ptr<QWidget> mWindow;
    std::unique_ptr<Ui::Preferences> mUi;
    KZRInstallationApp* mInstallation = nullptr;
    std::function<void()> mQuit;
    std::function<void()> mQuitStatusItem;
    std::optional<bool> mRequestedLogs;  // flipped by the user, not yet stored
    QTimer mServiceAnswerTimer;
    std::chrono::milliseconds mServiceAnswerTime { std::chrono::seconds(2) };
};
