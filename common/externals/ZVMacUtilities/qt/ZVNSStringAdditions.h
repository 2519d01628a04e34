#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>

// String helpers: the rules for the text a user types for a drive's accounts (33 forbidden
// characters, 16 characters at most, password strength), small search and trimming helpers, and
// the readers of numbers and truth values in reply texts. Lengths and indexes are UTF-16 units.

// The 33 forbidden characters, in their fixed order.
const QString& forbiddenCharacters();
// The longest user name or password, in UTF-16 units.
inline constexpr qsizetype kMaximumAccountTextLength = 16;

// True when part occurs in text; an empty part never does.
bool containsString(const QString& text, const QString& part, bool ignoringCase = false);

// text without prefix when it starts with it (an empty prefix never matches); text itself otherwise.
QString stringByDeletingPrefix(const QString& text, const QString& prefix);
// text without suffix when it ends with it (an empty suffix never matches); text itself otherwise.
QString stringByDeletingSuffix(const QString& text, const QString& suffix);
// stringByDeletingPrefix, then stringByDeletingSuffix, both with part.
QString stringByDeletingPrefixAndSuffix(const QString& text, const QString& part);

// data decoded from encoding; a null QString (isNull()) when the data is not valid in it.
QString stringWithData(const QByteArray& data, QStringConverter::Encoding encoding);
QString stringWithBytes(const char* bytes, qsizetype length, QStringConverter::Encoding encoding);

// The runs of text between characters of characters, in order. Like a text scanner that skips
// white space, white space at the start and right after each removed run is dropped as well.
QString stringByRemovingCharactersInSet(const QString& text, const QString& characters);

// The strength of text as a password, for display: 0.0 for an empty text, at least 1.0 otherwise.
float passwordStrength(const QString& text);

// text with the forbidden characters among its last two positions taken off (for a field whose
// text grows by one or two characters per edit); characters further left stay.
QString stringByRemovingLastCharactersIfSpecial(const QString& text);

// Cuts text to 16 UTF-16 units, then deletes every forbidden character.
void removeForbiddenCharacters(QString& text);

// Reply-text readers (leading white space, optional sign, digits up to the first other character,
// 0 when none, the nearest limit on overflow; truth from Y, y, T, t or 1-9 after white space and
// an optional sign followed by zeros). Use these, never QString::toInt.
int intValue(const QString& text);
long long longLongValue(const QString& text);
bool boolValue(const QString& text);
