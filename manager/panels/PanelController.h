#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class DeviceController;
class ForwarderDispatcherObject;
#include <QWidget>

// Base of every page of the main window that belongs to one drive. A panel keeps its drive's
// controller (not owned), its identifier and its content view (owned; the main window shows it
// in a tab). A subclass fills the view from its Designer form in its constructor.
//
// A panel that talks to the device service registers a forwarder (createForwarder): answers to
// the commands it sends reach its Command_..._Result handlers. releaseForwarder() takes the
// forwarder out of the client root, after which no answer reaches the panel; the destructor does
// the same. Main thread only.
class PanelController : public QObject {
    Q_OBJECT
public:
    PanelController(DeviceController* controller, const QString& panelId, QObject* parent = nullptr);
    ~PanelController() override;

    DeviceController* mDeviceController() const { return mController; }
    void setMDeviceController(DeviceController* controller) { mController = controller; }
    QString mPanelId() const { return mId; }
    void setMPanelId(const QString& panelId) { mId = panelId; }
    // The panel's content; null once it was destroyed with its tab view.
    QWidget* view() const { return mView; }

    // Re-reads what the panel shows (the main window calls it when the panel's toolbar item is
    // chosen); nothing here.
    virtual void displayContents();
    // Ends the panel's open sheets (window-modal dialogs); a panel without sheets does nothing.
    virtual void endSheets();
    // Takes the panel's forwarder out of the client root; later answers are dropped.
    void releaseForwarder();
    // The forwarder's registered name (the replyTo of the panel's commands); empty without one.
    QString forwarderName() const;

protected:
    // Registers the panel's forwarder under name, or the first free "<name>_<n>".
    void createForwarder(const QString& name);
    // Sends command to the panel's drive, answers to the panel's forwarder.
    void sendToDevice(const QString& command, const QStringList& arguments = {});

private:
    QPointer<DeviceController> mController;
    QString mId;
    QPointer<QWidget> mView;
    std::unique_ptr<ForwarderDispatcherObject> mForwarder;
};
