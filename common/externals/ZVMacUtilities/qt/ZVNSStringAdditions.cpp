/*
 * Cleans, decodes, scores and reads text. The account rules share one list of forbidden
 * characters, which both the whole-text filter and the per-edit filter consult one UTF-16 unit at
 * a time. The password score works on UTF-8 bytes in two stages: a counting pass fills a set of
 * counters, and a weighting step turns them into a single number. Numbers and truth values are
 * handed to the shared decimal scanner as a range of UTF-16 units.
 */
#include "ZVNSStringAdditions.h"

#include "ZVMacUtilities/ZVDecimalText.h"

#include <QStringDecoder>

#include <array>
#include <cstdint>

namespace {

// The pointer belongs to text and holds only until that string changes or dies, so use it within
// the call that has the string.
const char16_t* beginOf(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

const char16_t* endOf(const QString& text)
{
    return beginOf(text) + text.size();
}

bool isForbidden(QChar character)
{
    return forbiddenCharacters().contains(character);
}

// Byte classes of the password score.
enum class ByteClass { Upper, Lower, Digit, Symbol };

// Tests ASCII ranges only. Bytes of non-ASCII characters arrive as negative values and count as
// symbols, so one "é" adds two symbols.
ByteClass classOf(int byte)
{
    if (byte >= 'A' && byte <= 'Z')
        return ByteClass::Upper;
    if (byte >= 'a' && byte <= 'z')
        return ByteClass::Lower;
    if (byte >= '0' && byte <= '9')
        return ByteClass::Digit;
    return ByteClass::Symbol;
}

// The counters of the password score; each is an unsigned 16-bit value.
struct PasswordCounts {
    // Length in UTF-8 bytes, not characters.
    std::uint16_t n = 0;
    std::uint16_t upper = 0, lower = 0, digits = 0, symbols = 0;
    // These count neighbouring pairs of one class: "ABC" has two.
    std::uint16_t consecutiveUpper = 0, consecutiveLower = 0, consecutiveDigits = 0;
    // Runs of three rising or falling by one, counted at their third byte: "1234" has two.
    std::uint16_t letterSequences = 0, digitSequences = 0;
    std::uint16_t middle = 0, repeats = 0;
};

PasswordCounts countPassword(const QByteArray& utf8)
{
    PasswordCounts counts;
    counts.n = static_cast<std::uint16_t>(utf8.size());
    // Bytes are compared as signed 8-bit values.
    const auto at = [&](int index) { return static_cast<int>(static_cast<std::int8_t>(utf8[index])); };
    for (int i = 0; i < counts.n; ++i) {
        const int c = at(i);
        const ByteClass kind = classOf(c);
        switch (kind) {
        case ByteClass::Upper: ++counts.upper; break;
        case ByteClass::Lower: ++counts.lower; break;
        case ByteClass::Digit: ++counts.digits; break;
        case ByteClass::Symbol: ++counts.symbols; break;
        }
        // The first byte has no predecessor and is never a middle byte, so it only adds to its
        // class.
        if (i == 0)
            continue;
        const int p = at(i - 1);
        const int q = i >= 2 ? at(i - 2) : 0;
        const bool middle = i < counts.n - 1;
        switch (kind) {
        case ByteClass::Upper:
            if (classOf(p) == ByteClass::Upper)
                ++counts.consecutiveUpper;
            // Matches "ABC" and "CBA". The + 32 also accepts a lowercase letter in the oldest
            // place, as in "aBC"; the byte just before must have the same case.
            if (i >= 2
                && ((p == c - 1 && (q == c - 2 || q == c - 2 + 32)) || (p == c + 1 && (q == c + 2 || q == c + 2 + 32))))
                ++counts.letterSequences;
            break;
        case ByteClass::Lower:
            if (classOf(p) == ByteClass::Lower)
                ++counts.consecutiveLower;
            // The mirror of the uppercase test: - 32 accepts a capital in the oldest place, as in
            // "Abc".
            if (i >= 2
                && ((p == c - 1 && (q == c - 2 || q == c - 2 - 32)) || (p == c + 1 && (q == c + 2 || q == c + 2 - 32))))
                ++counts.letterSequences;
            break;
        case ByteClass::Digit:
            if (classOf(p) == ByteClass::Digit)
                ++counts.consecutiveDigits;
            if (i >= 2 && ((p == c - 1 && q == c - 2) || (p == c + 1 && q == c + 2)))
                ++counts.digitSequences;
            if (middle)
                ++counts.middle;
            break;
        case ByteClass::Symbol:
            if (middle)
                ++counts.middle;
            break;
        }
        // Compares with all earlier bytes, so repeats grow faster than the length: "aaa" adds 0 +
        // 1 + 2 = 3. With c + 32 an uppercase letter also matches its earlier lowercase form, so
        // "aA" counts but "Aa" does not.
        for (int earlier = 0; earlier < i; ++earlier) {
            const int e = at(earlier);
            if (e == c || e == c + 32)
                ++counts.repeats;
        }
    }
    return counts;
}

}  // namespace

const QString& forbiddenCharacters()
{
    // Built once on first use, so the returned reference stays valid across calls.
    static const QString characters = QStringLiteral(u"\"|^&@£§#*~éëèêç«øàùÙîïÎÏÔôÖöÂâÄä°");
    return characters;
}

bool containsString(const QString& text, const QString& part, bool ignoringCase)
{
    // QString::contains finds an empty part in any text, hence the separate test.
    return !part.isEmpty() && text.contains(part, ignoringCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

QString stringByDeletingPrefix(const QString& text, const QString& prefix)
{
    if (prefix.isEmpty() || !text.startsWith(prefix))
        return text;
    return text.mid(prefix.size());
}

QString stringByDeletingSuffix(const QString& text, const QString& suffix)
{
    if (suffix.isEmpty() || !text.endsWith(suffix))
        return text;
    return text.left(text.size() - suffix.size());
}

QString stringByDeletingPrefixAndSuffix(const QString& text, const QString& part)
{
    // The suffix is sought in what the prefix left over, so overlapping matches are not both
    // removed: "ababa" with "aba" gives "ba".
    return stringByDeletingSuffix(stringByDeletingPrefix(text, part), part);
}

QString stringWithBytes(const char* bytes, qsizetype length, QStringConverter::Encoding encoding)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, length));
    if (decoder.hasError())
        return QString();
    // Null is the sign of failure to callers, so valid empty input needs an empty string that is
    // not null.
    if (text.isNull())
        text = QStringLiteral(""); // decoded, but empty: not null
    return text;
}

QString stringWithData(const QByteArray& data, QStringConverter::Encoding encoding)
{
    return stringWithBytes(data.constData(), data.size(), encoding);
}

QString stringByRemovingCharactersInSet(const QString& text, const QString& characters)
{
    QString result = QStringLiteral("");
    qsizetype index = 0;
    const qsizetype length = text.size();
    const auto skipWhiteSpace = [&] {
        while (index < length && text[index].isSpace())
            ++index;
    };
    while (true) {
        skipWhiteSpace();
        if (index >= length)
            break;
        const qsizetype runStart = index;
        // Stops at a character to remove, so white space inside a run stays: "a b- c" without "-"
        // gives "a bc". If the run is empty, the loop at the end of the pass moves past at least
        // one character, so each pass makes progress.
        while (index < length && !characters.contains(text[index]))
            ++index;
        result += QStringView(text).mid(runStart, index - runStart);
        skipWhiteSpace();
        while (index < length && characters.contains(text[index]))
            ++index;
    }
    return result;
}

// Adds points for length, symbols, mixed classes and middle bytes, then takes off for uniform
// text, neighbours of one class, sequences and repeats. "Abc12345" starts at 4 * 8 + 2 * (5 + 4) =
// 50, gains 14 + 12 + 20 for capitals, small letters and digits, loses 2 + 8 + 3 + 9 and ends at
// 74, shown as 7.4.
float passwordStrength(const QString& text)
{
    if (text.isEmpty())
        return 0.0f;
    const PasswordCounts k = countPassword(text.toUtf8());
    const int n = k.n;
    const int lettersOnly = k.upper + k.lower == n ? n : 0;
    const int numbersOnly = k.upper + k.lower != n && k.digits == n ? k.digits : 0;
    int requirements = 0;
    if (n > 7) {
        const int classes = (k.lower != 0) + (k.upper != 0) + (k.digits != 0) + (k.symbols != 0);
        // From eight bytes on, three or more classes earn a bonus that grows with length, 5 for
        // eight bytes; fewer classes earn just their number.
        requirements = classes >= 3 ? n - 3 : classes;
    }
    // The score is a signed 32-bit value; the arithmetic wraps as that type would.
    std::int64_t score = 4 * n + 6 * k.symbols + 2 * (requirements + k.middle);
    if (lettersOnly == 0) {
        if (k.upper != 0)
            score += 2 * (n - k.upper);
        if (k.lower != 0)
            score += 2 * (n - k.lower);
    }
    if (numbersOnly == 0 && k.digits != 0)
        score += 4 * k.digits;
    score -= lettersOnly + numbersOnly + 2 * k.consecutiveUpper + 2 * k.consecutiveLower + 2 * k.consecutiveDigits
        + 3 * k.letterSequences + 3 * k.digitSequences;
    // The penalty is nearly the square of the count: 3 repeats cost 6. "aaa" has 5 points before
    // this and -1 after, which is shown as 1.0.
    if (k.repeats > 1)
        score -= static_cast<std::int64_t>(k.repeats) * (k.repeats - 1);
    const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(score));
    return wrapped <= 0 ? 1.0f : static_cast<float>(wrapped) / 10.0f;
}

QString stringByRemovingLastCharactersIfSpecial(const QString& text)
{
    const qsizetype length = text.size();
    if (length == 0)
        return text;
    QString result = text;
    if (isForbidden(text[length - 1]))
        result.chop(1);
    // Both tests read the original text, so the first cut cannot shift the second. Position length
    // - 2 is still right in result because only the unit after it may be gone.
    if (length >= 2 && isForbidden(text[length - 2]))
        result.remove(length - 2, 1);
    return result;
}

void removeForbiddenCharacters(QString& text)
{
    // Cutting comes first, so characters past the limit never move up to replace deleted ones: 20
    // units with two forbidden among the first 16 leave 14.
    if (text.size() > kMaximumAccountTextLength)
        text.truncate(kMaximumAccountTextLength);
    // Runs backwards so that a deletion shifts only positions already checked.
    for (qsizetype index = text.size() - 1; index >= 0; --index) {
        if (isForbidden(text[index]))
            text.remove(index, 1);
    }
}

int intValue(const QString& text)
{
    return static_cast<int>(ZVDecimalTextDetail::scanDecimal(beginOf(text), endOf(text), INT_MIN, INT_MAX));
}

long long longLongValue(const QString& text)
{
    return ZVDecimalTextDetail::scanDecimal(beginOf(text), endOf(text), LLONG_MIN, LLONG_MAX);
}

bool boolValue(const QString& text)
{
    return ZVDecimalTextDetail::scanTruth(beginOf(text), endOf(text));
}
