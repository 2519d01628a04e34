/*
 * Judges a reply once, in the constructor, so handlers need only ask for the outcome.
 */
#include "DeviceReply.h"

#include "ServiceMessaging.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

// Only a reference to elements is kept, so the list must outlive this object.
DeviceReply::DeviceReply(const ReplyFormat& format, const QStringList& elements)
    : mElements(elements)
{
    const qsizetype size = elements.size();
    if (format.exact && size != format.elements) {
        traceIgnoredReply(format.name, size, format.elements);
        return;
    }
    if (format.code != ReplyCode::None) {
        if (!replyHasElements(format.name, elements, 1))
            return;
        mCode = intValue(elements.at(0));
        // One comparison serves both conventions: under NonzeroIsSuccess, code 0 gives true !=
        // false and fails, while 5 gives false != false and goes on.
        if ((mCode == 0) != (format.code == ReplyCode::ZeroIsSuccess)) {
            if (format.failureTrace)
                ZVTrace("%s", format.failureTrace);
            mOutcome = Outcome::Failed;
            return;
        }
    }
    if (!replyHasElements(format.name, elements, int(format.elements)))
        return;
    mOutcome = Outcome::Succeeded;
}
