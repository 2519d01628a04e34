#pragma once

#include <QString>
#include <QStringList>

class QLineEdit;
class QWidget;

// Helpers of the graphical programs: readable sizes, the preferred language, text fields, the
// desktop's settings and item types.

// value in the largest unit of base (1000 or 1024) that keeps it at least 1, at most "YB":
// "1.5KB", "2TB"; with French units (ZVCurrentLanguage() is exactly "fr") "1.5 ko", "2 To".
// Decimals show from unit index decimalsFromUnit on (0 bytes, 1 KB, 2 MB ... 8 YB): two, or with
// trim only as many as are not trailing zeros. The decimal separator is always a point, whatever
// the locale. A base below 2 leaves the value in bytes. Any thread.
QString ZVReadableSizeWithOptions(quint64 bytes, quint32 base, unsigned decimalsFromUnit, bool trim);

// The user's preferred language: the first entry of "AppleLanguages" in the user's global
// preferences (~/Library/Preferences/.GlobalPreferences.plist) when set, else the first of the
// system's interface languages ("fr", "fr-FR", "en-US"). Any thread.
QString ZVCurrentLanguage();

// Font traits of ZVSetTextField.
enum class ZVFontTrait { Bold, Unbold };

// Applies the trait to the whole text of the field (its font).
void ZVSetTextField(QWidget* field, ZVFontTrait trait);
void ZVBoldTextField(QWidget* field);
void ZVUnboldTextField(QWidget* field);

// Shows the field's text in the disabled text colour, respectively back in the normal one.
void ZVDisableTextField(QWidget* field);
void ZVEnableTextField(QWidget* field);

// Empties a field that held a secret so that nothing typed remains in it: no text, and no undo
// or redo step that would bring the text back (QLineEdit::clear() keeps one). Null does nothing.
void ZVEmptySecretField(QLineEdit* field);

// Opens the desktop's settings application (the first of GNOME's, KDE's and Xfce's found under
// the system root's /usr/bin), started detached without arguments; the pane and anchor name
// settings of another platform and only say what the caller wanted. False, doing nothing, when
// there is no settings application.
bool ZVRevealPrefpane(const QString& paneIdentifier, const QString& anchor = QString());
bool ZVRevealFirewallPrefPane();

// Opens the desktop's disk tool (GNOME Disks under the system root's /usr/bin), started detached
// without arguments. False, doing nothing, when it is not installed.
bool ZVOpenDiskUtility();

// The kind of item at path: 0 a mounted local volume's root folder; -1 nothing there; 1 a folder
// that is not a package; for files and packages (folders holding Contents/Info.plist), by the
// lowercased extension: 2 a file and 3 a package whose extension is in extensions (lowercase),
// -1 otherwise (also without an extension).
int ZVFileType(const QString& path, const QStringList& extensions);
