#pragma once

// Stand-in for the utility library's reply readers until that library provides them; the build
// uses the library's own header as soon as it exists.

#include <QString>

#include <climits>

namespace ZVStringStub {
inline long long scan(const QString& text, long long lowest, long long highest)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        negative = text.at(i++) == u'-';
    long long value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        if (!negative && value > (highest - digit) / 10)
            return highest;
        if (negative && -value < (lowest + digit) / 10)
            return lowest;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}
}  // namespace ZVStringStub

inline int intValue(const QString& text) { return int(ZVStringStub::scan(text, INT_MIN, INT_MAX)); }
inline long long longLongValue(const QString& text) { return ZVStringStub::scan(text, LLONG_MIN, LLONG_MAX); }
