/*
 * Supplies the toolbar's fixed data: texts and pictures drawn at run time, item lists, and the
 * mapping from panel identifiers to items and menu titles. The pictures come from one shared tile
 * painter that takes the sign as a callable, so no image files are loaded. Nothing is cached: each
 * call to appearance for a known item paints its picture anew.
 */
#include "ToolbarItems.h"

#include "PanelIds.h"

#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

namespace ToolbarItems {

namespace {

// Looks texts up in the "MainWindowController" translation context; a different context name would
// miss the translations filed there.
QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

// A 48-point picture: a rounded tile in colour, with draw painting its sign in white.
template <typename Sign>
QIcon tileWith(const QColor& colour, Sign draw)
{
    QPixmap picture(48, 48);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(3, 3, 42, 42), 9, 9);
    painter.fillPath(shape, colour);
    painter.setPen(Qt::white);
    draw(painter);
    return QIcon(picture);
}

// A tile with a short text sign.
QIcon tile(const QColor& colour, const QString& sign)
{
    // Capturing sign by reference works because tileWith calls the lambda before it returns.
    return tileWith(colour, [&sign](QPainter& painter) {
        QFont font = painter.font();
        font.setBold(true);
        // One character gets 26 pixels; longer signs such as "eco" get 16 to fit the 42-pixel
        // tile.
        font.setPixelSize(sign.size() > 1 ? 16 : 26);
        painter.setFont(font);
        painter.drawText(QRectF(3, 3, 42, 42), Qt::AlignCenter, sign);
    });
}

// A tile with a padlock: drawn, since not every font has a lock sign.
QIcon padlockTile(const QColor& colour)
{
    return tileWith(colour, [](QPainter& painter) {
        painter.setPen(QPen(Qt::white, 3.5));
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is a half turn, here the top
        // of the shackle. The arc's box spans y 11 to 27, so its ends lie at y 19, where the two
        // lines begin; they run to 23, one pixel into the body that starts at 22.
        painter.drawArc(QRectF(17, 11, 14, 16), 0, 180 * 16);
        painter.drawLine(QPointF(17, 19), QPointF(17, 23));
        painter.drawLine(QPointF(31, 19), QPointF(31, 23));
        painter.fillRect(QRectF(13, 22, 22, 15), Qt::white);
    });
}

}  // namespace

Appearance appearance(const QString& identifier)
{
    if (identifier == kInfo)
        return { tr("Info"), tr("Informations about selected device"), tile(QColor(0x2f, 0x6f, 0xd0), QStringLiteral("i")) };
    if (identifier == kShortcut)
        return { tr("Shortcut"), tr("Shorcuts configuration on selected device"), tile(QColor(0x8a, 0x4f, 0xc9), QStringLiteral("\u21AA")) };
    if (identifier == kEco)
        return { tr("Eco"), tr("Eco tooltip"), tile(QColor(0x3c, 0x9a, 0x46), QStringLiteral("eco")) };
    if (identifier == kSecurity)
        return { tr("Encryption"), tr("Encryption configuration on selected device"), padlockTile(QColor(0x55, 0x5b, 0x66)) };
    if (identifier == kAlert)
        return { tr("Alerts"), tr("Alerts configuration on selected device"), tile(QColor(0xd0, 0x6a, 0x1f), QStringLiteral("!")) };
    if (identifier == kEmail)
        return { tr("Emails"), tr("Emails configuration on selected device"), tile(QColor(0xc0, 0x3a, 0x3a), QStringLiteral("@")) };
    if (identifier == kZerva)
        return { QString(), QString(), tile(QColor(0x1d, 0x2b, 0x3a), QStringLiteral("Z")), false };
    return {};
}

QStringList defaultItemIdentifiers()
{
    // The five spaces put Info at index 5, which gives the offset between tab and toolbar indexes:
    // tab 0 is item 5, tab 2 is item 7. Changing their number breaks that rule.
    return { kSpace, kSpace, kSpace, kSpace, kSpace, kInfo };
}

QStringList allowedItemIdentifiers()
{
    return { kInfo, kZerva, kShortcut, kEco, kSecurity, kAlert, kEmail, kSpace };
}

QStringList selectableItemIdentifiers()
{
    return { kInfo, kShortcut, kEco, kSecurity, kAlert, kEmail };
}

QString itemIdentifierForPanel(const QString& panelId)
{
    if (panelId == PanelIds::kInfo)
        return kInfo;
    if (panelId == PanelIds::kShortcut)
        return kShortcut;
    if (panelId == PanelIds::kEco)
        return kEco;
    // The four security panels share one item, which stays unambiguous because at most one of them
    // is shown at a time.
    if (PanelIds::isSecurityPanel(panelId))
        return kSecurity;
    if (panelId == PanelIds::kAlerts)
        return kAlert;
    if (panelId == PanelIds::kEmailAlerts)
        return kEmail;
    return QString();
}

QString menuTitleForPanel(const QString& panelId)
{
    if (panelId == PanelIds::kShortcut)
        return tr("Shortcuts");
    if (panelId == PanelIds::kEco)
        return QStringLiteral("Eco");
    if (PanelIds::isSecurityPanel(panelId))
        return tr("Encryption");
    if (panelId == PanelIds::kAlerts)
        return tr("Alerts");
    if (panelId == PanelIds::kEmailAlerts)
        return tr("Emails");
    return QString();
}

}  // namespace ToolbarItems
