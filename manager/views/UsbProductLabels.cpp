/*
 * Looks a product identifier up in a table built at compile time, indexed by its distance from the
 * first identifier.
 */
#include "UsbProductLabels.h"

#include <QCoreApplication>

#include <array>

namespace {

enum class Label : unsigned char { None, Usb3, Usb2 };

constexpr long long kFirstProductId = 0x2000;
constexpr std::size_t kProductCount = 63;

constexpr std::array<Label, kProductCount> makeTable()
{
    // Value initialisation sets every entry to None, the enumerator with value 0, so the loops
    // fill in just the labelled ones.
    std::array<Label, kProductCount> table {};
    for (const long long id : { 0x2000, 0x2001, 0x2002, 0x2008, 0x2009, 0x2010, 0x2011, 0x2018, 0x2020, 0x2028, 0x2030 })
        table[static_cast<std::size_t>(id - kFirstProductId)] = Label::Usb3;
    for (const long long id : { 0x2004, 0x2005, 0x2006 })
        table[static_cast<std::size_t>(id - kFirstProductId)] = Label::Usb2;
    return table;
}

constexpr std::array<Label, kProductCount> kLabels = makeTable();

}  // namespace

QString usbConnectionLabel(long long productId)
{
    // Must come before the subtraction is used as an index: 0x203E gives the last index, 62, while
    // 0x203F and negative numbers stop here.
    if (productId < kFirstProductId || productId >= kFirstProductId + static_cast<long long>(kProductCount))
        return QString();
    switch (kLabels[static_cast<std::size_t>(productId - kFirstProductId)]) {
    case Label::Usb3:
        // The translation is looked up in the "DeviceCell" context, so the catalogue entry must
        // sit there.
        return QCoreApplication::translate("DeviceCell", "USB3.0");
    case Label::Usb2:
        return QCoreApplication::translate("DeviceCell", "USB2.0");
    case Label::None:
        break;
    }
    return QString();
}
