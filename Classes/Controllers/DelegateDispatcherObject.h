#pragma once

#include "dispatcher/DispatcherObject.h"

#include <QPointer>

class DeviceArrayController;

// The device list's notification receiver, registered as "DeviceArrayDispatcherObject": routes the
// device service's notifications and the registration answer to its DeviceArrayController. A
// notification with fewer arguments than it reads is ignored; an unknown command is traced and
// answered "Error_WrongParams".
class DelegateDispatcherObject : public DispatcherObject {
public:
    static constexpr const char* kObjectName = "DeviceArrayDispatcherObject";

    explicit DelegateDispatcherObject(DispatcherRoot& root);
    ~DelegateDispatcherObject() override;

    // The list served (not owned); without one, messages are dropped.
    void setDeviceArrayController(DeviceArrayController* list) { mList = list; }

    void performMessage(DispatcherMessage& message) override;

private:
    QPointer<DeviceArrayController> mList;
};
