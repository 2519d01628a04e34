/*
 * Steps through a stored request list by position, sending one request per call.
 */
#include "RequestSequence.h"

#include <utility>

RequestSequence::RequestSequence(SendDeviceCommand send)
    : mSend(std::move(send))
{
}

void RequestSequence::start(QList<Request> requests)
{
    mRequests = std::move(requests);
    mCurrent = 0;
    mRunning = !mRequests.isEmpty();
    if (mRunning)
        mSend(mRequests.first().command, mRequests.first().arguments);
}

bool RequestSequence::sendNext()
{
    // On the last request this returns false but leaves the chain running; only finish() or an
    // empty start() ends it.
    if (!mRunning || mCurrent + 1 >= mRequests.size())
        return false;
    ++mCurrent;
    mSend(mRequests.at(mCurrent).command, mRequests.at(mCurrent).arguments);
    return true;
}
