#pragma once

#include "Models/BuzzerFeaturesDelegate.h"

#include <QObject>

#include <vector>

// A requester of buzzer switches that records the failures it is told about.
class BuzzerRequester : public QObject, public BuzzerFeaturesDelegate {
    Q_OBJECT
    Q_INTERFACES(BuzzerFeaturesDelegate)
public:
    void deviceFailedToSetBuzzerStatus(Device* device) override { failures.push_back(device); }
    std::vector<Device*> failures;
};
