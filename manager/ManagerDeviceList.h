#pragma once

#include "Controllers/DeviceArrayController.h"
#include "DeviceControllerKZR.h"

// The manager's drive list: a DeviceArrayController whose drives get a DeviceControllerKZR with
// the panels the factory makes (the built panels unless set otherwise).
class ManagerDeviceList : public DeviceArrayController {
    Q_OBJECT
public:
    explicit ManagerDeviceList(QObject* parent = nullptr);

    // The factory for drives announced from now on.
    void setPanelFactory(PanelFactory factory);
};
