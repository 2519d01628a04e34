#pragma once

#include "InProcessService.h"

#include <QString>
#include <QStringList>

// The answers of one simulated drive to the first-initialisation commands.
struct FakeDrive {
    QString name = QStringLiteral("Office");
    QStringList features = { QStringLiteral("ButtonFeatures"), QStringLiteral("IdentificationFeatures") };
    QString buttonState = QStringLiteral("yes");
    QString diskNumber = QStringLiteral("2");
    QStringList events = { QStringLiteral("Event_ButtonClicked"), QStringLiteral("Event_ButtonClicked_Long") };
    QStringList info = { QStringLiteral("SN-0001"), QStringLiteral("USB 3.0"), QStringLiteral("kyro"),
                         QStringLiteral("unused"), QStringLiteral("unused"), QStringLiteral("/dev/fake") };

    // The answer to a first-initialisation command; nullopt for any other command.
    std::optional<QStringList> answerTo(const std::string& command) const;
    // A responder that answers every first-initialisation command at once.
    InProcessService::Responder responder() const;
};

// The first-initialisation commands of a drive, with the reply's element count they need.
inline const char* const kFirstInitCommands[] = {
    "Command_GetDeviceName", "Command_GetDiskNumber",  "Command_GetDeviceFeatures",
    "Command_GetDeviceEvents", "Command_GetDeviceInfo", "Command_GetDeviceButtonState",
};
