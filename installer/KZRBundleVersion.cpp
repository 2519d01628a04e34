#include "KZRBundleVersion.h"

#include "PlistPtr.h"
#include <plist/plist.h>

#include <cctype>
#include <fstream>
#include <cstdlib>
#include <memory>

namespace kzr {

namespace {

constexpr std::size_t kMaximumInfoSize = 1 << 20;

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Compares the digit runs starting at a[i] and b[j] by value and moves past them.
int compareDigitRuns(const std::string& a, std::size_t& i, const std::string& b, std::size_t& j)
{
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
    std::ifstream file(bundlePath + "/Contents/Info.plist", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string data;
    data.reserve(4096);
    char buffer[4096];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        data.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (data.size() > kMaximumInfoSize)
            return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root)
        return std::nullopt;
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    const plist_t node = platform::plistDictItemOfType(root, "CFBundleVersion", PLIST_STRING);
    if (!node)
        return std::nullopt;
    return platform::plistStringValue(node);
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
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}  // namespace kzr
