/*
 * Gathers what the windows need around their data: byte counts as text, the preferred language,
 * text field styling, starting desktop tools and sorting paths into kinds. The size formatter asks
 * the language reader on each call which half of the unit table to use. The field functions alter
 * the font or palette of the widget they get and ignore null, and the launchers share one helper
 * that tries programs in order.
 */
#include "ZVInterfaceHelpers.h"

#include "ZVMacUtilities/ZVVolumeUtilities.h"
#include "platform/PlistPtr.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace {

// Nine English units, then nine French ones; every French unit begins with a blank.
constexpr const char* kByteQuantitiesTranslations[18] = {
    "B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB",
    " o", " ko", " Mo", " Go", " To", " Po", " Eo", " Zo", " Yo",
};

// Sets both the active and the inactive group so that the colour stays when the window loses
// focus. Line edits draw with Text and labels with WindowText, hence both roles. The Disabled
// group is left alone because ZVDisableTextField takes its colour from there.
void setTextColour(QWidget* field, const QColor& colour)
{
    QPalette palette = field->palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Text, colour);
        palette.setColor(group, QPalette::WindowText, colour);
    }
    field->setPalette(palette);
}

}  // namespace

QString ZVReadableSizeWithOptions(quint64 bytes, quint32 base, unsigned decimalsFromUnit, bool trim)
{
    // Only the bare code matches; "fr-FR" gets the English units.
    const bool french = ZVCurrentLanguage() == QLatin1String("fr");
    double value = static_cast<double>(bytes);
    unsigned unit = 0;
    // 1536 bytes with base 1024 become 1.5 in unit 1, and exactly 1024 becomes 1 of the next unit.
    // A base of 0 or 1 would divide by zero or never shrink the value, and the limit of 8 keeps
    // unit inside its nine table entries.
    while (base >= 2 && unit < 8 && !(base > value)) {
        value /= base;
        ++unit;
    }
    int decimals = 0;
    if (decimalsFromUnit <= unit) {
        decimals = 2;
        if (trim) {
            // QString::number always writes a point, whatever the locale.
            const QString twoDecimals = QString::number(value, 'f', 2);
            // Judged on the rounded text, not the value: "2.00" needs no decimals, "1.50" one and
            // "1.25" two.
            decimals = twoDecimals.endsWith(QLatin1String("00")) ? 0 : twoDecimals.endsWith(QLatin1Char('0')) ? 1 : 2;
        }
    }
    return QString::number(value, 'f', decimals) + QLatin1String(kByteQuantitiesTranslations[(french ? 9 : 0) + unit]);
}

QString ZVCurrentLanguage()
{
    const platform::PreferenceDomain globalDomain(".GlobalPreferences", platform::PreferenceUser::Current);
    const platform::PlistPtr list = globalDomain.valuePlist("AppleLanguages");
    const std::vector<plist_t> languages = platform::plistArrayItems(list.get());
    if (!languages.empty()) {
        const QString language = QString::fromUtf8(platform::plistStringValue(languages.front()));
        if (!language.isEmpty())
            return language;
    }
    // value(0) yields an empty string if the list is empty, where first() would not be allowed.
    return QLocale::system().uiLanguages().value(0);
}

void ZVSetTextField(QWidget* field, ZVFontTrait trait)
{
    if (!field)
        return;
    QFont font = field->font();
    font.setBold(trait == ZVFontTrait::Bold);
    field->setFont(font);
}

void ZVBoldTextField(QWidget* field) { ZVSetTextField(field, ZVFontTrait::Bold); }
void ZVUnboldTextField(QWidget* field) { ZVSetTextField(field, ZVFontTrait::Unbold); }

void ZVDisableTextField(QWidget* field)
{
    // The colour comes from the group that setTextColour never writes, so a second call changes
    // nothing more.
    if (field)
        setTextColour(field, field->palette().color(QPalette::Disabled, QPalette::Text));
}

void ZVEnableTextField(QWidget* field)
{
    // The field's own active colour may have been overwritten by ZVDisableTextField, so the normal
    // one is fetched from the application's palette for this kind of widget.
    if (field)
        setTextColour(field, QApplication::palette(field).color(QPalette::Active, QPalette::Text));
}

void ZVEmptySecretField(QLineEdit* field)
{
    // Setting the text starts a new edit history; clearing would be one more undoable step.
    if (field)
        field->setText(QString());
}

namespace {

// Starts the first of programs (paths under the system root) that is installed, detached and
// without arguments; false when none is.
bool startFirstInstalled(std::initializer_list<const char*> programs)
{
    // The order of the list is the order of preference. Once an executable program is found, its
    // start result is final and later candidates are not tried.
    for (const char* candidate : programs) {
        const std::string program = platform::systemPath(candidate);
        if (access(program.c_str(), X_OK) == 0)
            return platform::startDetached(program, {});
    }
    return false;
}

}  // namespace

bool ZVRevealPrefpane(const QString& paneIdentifier, const QString& anchor)
{
    Q_UNUSED(paneIdentifier);
    Q_UNUSED(anchor);
    return startFirstInstalled({ "/usr/bin/gnome-control-center", "/usr/bin/systemsettings", "/usr/bin/systemsettings5",
        "/usr/bin/xfce4-settings-manager" });
}

bool ZVOpenDiskUtility()
{
    return startFirstInstalled({ "/usr/bin/gnome-disks" });
}

bool ZVRevealFirewallPrefPane()
{
    return ZVRevealPrefpane(QStringLiteral("com.apple.preference.security"), QStringLiteral("Firewall"));
}

int ZVFileType(const QString& path, const QStringList& extensions)
{
    QString trimmed = path;
    // A trailing slash would leave QFileInfo without a suffix: "Tool.app/" has none, "Tool.app"
    // has "app". The size test keeps the root path "/" whole.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const std::string item = trimmed.toStdString();
    // Comes before the folder tests because a mounted volume's root is a folder too and would
    // otherwise answer 1. A network volume falls through and is sorted like any other item.
    if (ZVIsMountPoint(item) && !ZVIsNetworkVolume(item))
        return 0;
    struct stat status {};
    // stat follows links, so a link is sorted by its target and a dangling one answers -1.
    if (item.empty() || stat(item.c_str(), &status) != 0)
        return -1;
    const bool folder = S_ISDIR(status.st_mode);
    const bool package = folder && QFileInfo(trimmed + QLatin1String("/Contents/Info.plist")).isFile();
    if (folder && !package)
        return 1;
    // Only the part after the last dot counts, so "a.tar.gz" is looked up as "gz". Lowercasing
    // lets "Notes.TXT" match "txt".
    const QString extension = QFileInfo(trimmed).suffix().toLower();
    if (extension.isEmpty() || !extensions.contains(extension))
        return -1;
    return package ? 3 : 2;
}
