#pragma once

#include <QString>
#include <QStringList>

// The identifiers by which the main window and a drive's controller find and order panels.
namespace PanelIds {

inline const QString kInfo = QStringLiteral("InfoPanel");
inline const QString kShortcut = QStringLiteral("ShortcutPanel");
inline const QString kEco = QStringLiteral("EcoPanel");
inline const QString kSecurityDisabled = QStringLiteral("SecurityDisabledPanel");
inline const QString kSecurityEnabled = QStringLiteral("SecurityEnabledPanel");
inline const QString kSecurityFormating = QStringLiteral("SecurityFormatingPanel");
inline const QString kSecurityFendraFirstRegistration = QStringLiteral("SecurityFendraFirstRegistration");
inline const QString kAlerts = QStringLiteral("AlertsPanel");
inline const QString kEmailAlerts = QStringLiteral("EmailAlertsPanelID");

// The four security panels: at most one of them is shown at a time.
inline bool isSecurityPanel(const QString& panelId)
{
    return panelId == kSecurityDisabled || panelId == kSecurityEnabled || panelId == kSecurityFormating
        || panelId == kSecurityFendraFirstRegistration;
}

}  // namespace PanelIds
