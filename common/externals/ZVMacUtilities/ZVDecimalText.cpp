/*
 * Binds the shared scanners to byte text and each result type's limits.
 */
#include "ZVDecimalText.h"

int ZVIntValue(std::string_view text)
{
    // The cast loses nothing, as scanDecimal has already clamped: "3000000000" gives INT_MAX.
    return static_cast<int>(
        ZVDecimalTextDetail::scanDecimal(text.data(), text.data() + text.size(), INT_MIN, INT_MAX));
}

long long ZVLongLongValue(std::string_view text)
{
    return ZVDecimalTextDetail::scanDecimal(text.data(), text.data() + text.size(), LLONG_MIN, LLONG_MAX);
}

bool ZVBoolValue(std::string_view text)
{
    return ZVDecimalTextDetail::scanTruth(text.data(), text.data() + text.size());
}
