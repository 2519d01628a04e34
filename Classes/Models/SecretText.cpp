#include "SecretText.h"

#include <cstring>

namespace {

// A copy of text in a buffer of its own (QString would otherwise share the caller's).
QString deepCopy(const QString& text)
{
    if (text.isNull())
        return QString();
    if (text.isEmpty())
        return QStringLiteral("");
    return QString(text.constData(), text.size());
}

}  // namespace

SecretText::~SecretText() { wipe(); }

void SecretText::assign(const QString& text)
{
    wipe();
    mText = deepCopy(text);
}

void SecretText::clear() { wipe(); }

QString SecretText::text() const { return deepCopy(mText); }

void SecretText::wipe()
{
    if (!mText.isEmpty()) {
        // The buffer is this object's alone: data() does not detach, so this overwrites the copy.
        QChar* characters = mText.data();
        explicit_bzero(characters, size_t(mText.size()) * sizeof(QChar));
    }
    mText = QString();
}
