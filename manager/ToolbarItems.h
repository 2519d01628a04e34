#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

// The main window's toolbar items: their identifiers, texts and pictures, and which panels they
// stand for.
namespace ToolbarItems {

inline const QString kSpace = QStringLiteral("NSToolbarSpaceItem");
inline const QString kInfo = QStringLiteral("Info Item Identifier");
inline const QString kShortcut = QStringLiteral("Shortcut Item Identifier");
inline const QString kEco = QStringLiteral("Eco Item Identifier");
inline const QString kSecurity = QStringLiteral("Security Item Identifier");
inline const QString kAlert = QStringLiteral("Alert Item Identifier");
inline const QString kEmail = QStringLiteral("Email Item Identifier");
inline const QString kZerva = QStringLiteral("Zerva Item Identifier");

// What an item shows; empty texts and no picture for an unknown identifier.
struct Appearance {
    QString label;
    QString toolTip;
    QIcon image;
    bool enabled = true;
};
Appearance appearance(const QString& identifier);

// Five spaces, then Info.
QStringList defaultItemIdentifiers();
QStringList allowedItemIdentifiers();
// Info, Shortcut, Eco, Security, Alert, Email.
QStringList selectableItemIdentifiers();

// The item of a panel; empty for an unknown panel id.
QString itemIdentifierForPanel(const QString& panelId);
// The device menu's title for a panel; empty for Info (the menu's first item) and unknown ids.
QString menuTitleForPanel(const QString& panelId);

}  // namespace ToolbarItems
