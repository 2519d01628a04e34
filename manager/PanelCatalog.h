#pragma once

#include "DeviceControllerKZR.h"

// The panels this build has, by identifier: the factory the manager's drive list gives every
// DeviceControllerKZR. Answers null for a panel that is not built yet.
std::unique_ptr<PanelController> createBuiltPanel(const QString& panelId, DeviceControllerKZR* controller);
