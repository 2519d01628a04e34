/*
 * Reads a bundle's version text and orders two such texts. The comparison walks both texts in
 * step, taking digit runs whole and other characters singly.
 */
#include "KZRBundleVersion.h"

#include "platform/ApplicationBundles.h"

#include <cctype>

namespace kzr {

namespace {

bool isDigit(char c)
{
    // The cast matters: isdigit is undefined for negative char values.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Compares the digit runs starting at a[i] and b[j] by value and moves past them.
int compareDigitRuns(const std::string& a, std::size_t& i, const std::string& b, std::size_t& j)
{
    // Leading zeros are skipped but the last digit stays, so "007" equals "7" and "0" is still a
    // run.
    while (i < a.size() && a[i] == '0' && i + 1 < a.size() && isDigit(a[i + 1]))
        ++i;
    while (j < b.size() && b[j] == '0' && j + 1 < b.size() && isDigit(b[j + 1]))
        ++j;
    std::size_t endA = i;
    while (endA < a.size() && isDigit(a[endA]))
        ++endA;
    std::size_t endB = j;
    while (endB < b.size() && isDigit(b[endB]))
        ++endB;
    int result = 0;
    // Without leading zeros the longer run is the larger number, so nothing is converted and no
    // length can overflow.
    if (endA - i != endB - j)
        result = endA - i < endB - j ? -1 : 1;
    else
        result = a.compare(i, endA - i, b, j, endB - j);
    i = endA;
    j = endB;
    return result;
}

}  // namespace

std::optional<std::string> bundleVersion(const std::string& bundlePath)
{
    return platform::bundleInfoString(bundlePath, "CFBundleVersion");
}

int compareVersions(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (const int result = compareDigitRuns(a, i, b, j); result != 0)
                return result < 0 ? -1 : 1;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // With an equal beginning the longer text is newer: "1.2.0" comes after "1.2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}  // namespace kzr
