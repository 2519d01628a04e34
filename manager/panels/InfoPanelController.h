#pragma once

#include "PanelController.h"

#include <QString>
#include <QStringList>

#include <memory>

class MountWatcher;
class QLineEdit;
class QProgressBar;

namespace Ui {
class InfoView;
}

// The information panel every drive has, first in the tab order: the drive's name (editable,
// filtered as typed), model, serial and connection; its capacity in units of 1000 ("2TB *") and
// of 1024; free and used space summed over its mounted volumes; shortcuts to the desktop's disk
// tool and to the drive's encryption tab.
//
// Every end of editing of the name (Return, or the focus moving to another widget of the window)
// sends "Command_SetDeviceName", changed or not, and shows the busy indicator until the answer;
// the window losing its activation or a menu opening ends no editing. updateCapacityFields (at
// creation, when the Info item is chosen, after every volume mount) asks the size and the disk
// number; each disk-number answer recounts the volumes and sends 'XRrd' to the status item.
// Sizes are read as 64-bit numbers; answers of 0 are ignored. Main thread only.
class InfoPanelController : public PanelController {
    Q_OBJECT
    Q_PROPERTY(QString totalCapacityString READ totalCapacityString WRITE setTotalCapacityString NOTIFY totalCapacityStringChanged)
    Q_PROPERTY(QString formatedCapacityString READ formatedCapacityString WRITE setFormatedCapacityString NOTIFY formatedCapacityStringChanged)
    Q_PROPERTY(QString freeCapacityString READ freeCapacityString WRITE setFreeCapacityString NOTIFY freeCapacityStringChanged)
    Q_PROPERTY(QString usedCapacityString READ usedCapacityString WRITE setUsedCapacityString NOTIFY usedCapacityStringChanged)
    Q_PROPERTY(bool isWaitingForChangeNameResult READ isWaitingForChangeNameResult WRITE setIsWaitingForChangeNameResult NOTIFY isWaitingForChangeNameResultChanged)

public:
    static constexpr const char* kForwarderName = "InfoPanelController_client";

    explicit InfoPanelController(DeviceController* controller, QObject* parent = nullptr);
    ~InfoPanelController() override;

    // The Info item was chosen: the capacities are read again.
    void displayContents() override;

    // The name field's editing ended: renames the drive with the field's text.
    void controlTextDidEndEditing();
    void updateCapacityFields();
    void updateCapacityFieldsWithDiskNumber(int diskNumber);
    // Starts the desktop's disk tool when one is installed.
    void clickReformat();
    // Shows the tab of the drive's security panel in the main window; nothing without one.
    void openEncrytpion();

    Q_INVOKABLE void Command_SetDeviceName_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDeviceSize_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDiskNumber_Result(const QStringList& arguments);

    QString totalCapacityString() const { return mTotalCapacity; }
    // Stores the text followed by " *".
    void setTotalCapacityString(const QString& text);
    QString formatedCapacityString() const { return mFormatedCapacity; }
    void setFormatedCapacityString(const QString& text);
    QString freeCapacityString() const { return mFreeCapacity; }
    void setFreeCapacityString(const QString& text);
    QString usedCapacityString() const { return mUsedCapacity; }
    void setUsedCapacityString(const QString& text);
    bool isWaitingForChangeNameResult() const { return mWaitingForName; }
    void setIsWaitingForChangeNameResult(bool waiting);

    QLineEdit* deviceNameField() const;
    QProgressBar* changeNamePI() const;
    // The tab index of the drive's security panel; -1 when none is shown.
    int securityTabIndex() const;

signals:
    void totalCapacityStringChanged();
    void formatedCapacityStringChanged();
    void freeCapacityStringChanged();
    void usedCapacityStringChanged();
    void isWaitingForChangeNameResultChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showDeviceFields();
    void showCapacityFields();
    void sendVolumesRefreshedEvent();

    std::unique_ptr<Ui::InfoView> mUi;
    MountWatcher* mMounts = nullptr;
    QString mTotalCapacity;
    QString mFormatedCapacity;
    QString mFreeCapacity;
    QString mUsedCapacity;
    bool mWaitingForName = false;
    bool mEditing = false;
};
