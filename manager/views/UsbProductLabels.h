#pragma once

#include <QString>

// The connection label of the maker's USB products: a table over the 63 product identifiers
// 0x2000 to 0x203E, fourteen of which carry a label ("USB3.0" for eleven, "USB2.0" for three).
// Answers the localised label, or a null text for an identifier without one.
QString usbConnectionLabel(long long productId);
