#pragma once

#include <QtPlugin>

class Device;

// What a requester of a buzzer switch offers: it is told when the drive could not switch its
// buzzer. Implemented by a QObject (Q_INTERFACES(BuzzerFeaturesDelegate)), which the drive holds
// weakly while the request is pending.
class BuzzerFeaturesDelegate {
public:
    virtual ~BuzzerFeaturesDelegate() = default;
    // device answered a buzzer switch of this requester with a failure.
    virtual void deviceFailedToSetBuzzerStatus(Device* device) = 0;
};

#define BuzzerFeaturesDelegate_iid "com.zerva.drivestead.BuzzerFeaturesDelegate"
Q_DECLARE_INTERFACE(BuzzerFeaturesDelegate, BuzzerFeaturesDelegate_iid)
