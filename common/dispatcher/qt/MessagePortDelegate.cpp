#include "MessagePortDelegate.h"

#include "NamespaceUsersWatch.h"
#include "dispatcher/DispatcherRoot.h"

#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

MessagePortDelegate::MessagePortDelegate(DispatcherRoot& root, std::chrono::milliseconds sendTimeout,
                                         DispatcherOutbox::Now now)
    : mPort(root.getName(), std::chrono::milliseconds(0), now)
    , mDispatcherRoot(root)
    , mShares(geteuid(), DispatcherShares::hasAccountOrSession, now)
    , mOutbox(mPort, sendTimeout,
              [&root](const std::string& rootName, const DispatcherReplyPort& replyPort, const DispatcherSendStatus& status) {
                  root.handleSendResult(rootName, replyPort, status);
              },
              now, [this](uid_t user) { return mShares.shareOf(user); })
    , mInbox({ geteuid(), 0 }, DispatcherInbox::kDefaultLimits, [this](uid_t user) { return mShares.shareOf(user); })
{
    mCrowdTimer = new QTimer(this);
    mCrowdTimer->setSingleShot(true);
    mCrowdTimer->setInterval(0);
    connect(mCrowdTimer, &QTimer::timeout, this, &MessagePortDelegate::readCrowdRound);
    mSharedRestTimer = new QTimer(this);
    mSharedRestTimer->setSingleShot(true);
    mSharedRestTimer->setInterval(kSharedSocketRest);
    connect(mSharedRestTimer, &QTimer::timeout, this, &MessagePortDelegate::endSharedSocketRest);
    mInbox.setCrowdInterval(kCrowdTurnInterval);
    mDispatchTimer = new QTimer(this);
    mDispatchTimer->setSingleShot(true);
    connect(mDispatchTimer, &QTimer::timeout, this, &MessagePortDelegate::dispatchNext);
    mRetryTimer = new QTimer(this);
    mRetryTimer->setSingleShot(true);
    connect(mRetryTimer, &QTimer::timeout, this, &MessagePortDelegate::sendKept);
    if (!mPort.isRegistered())
        return;
    watchSocket(mPort.descriptor());
    if (!mPort.keepsUserSockets())
        return;
    mPort.watchUserSockets([this](int socket) { watchSocket(socket); }, [this](int socket) { unwatchSocket(socket); });
    // The shares' kept answers: a crowd of ids costs one look-up each a minute, not one per socket asked for.
    mPort.tellUserSocketsAccountsBy([this](uid_t user) { return !mShares.isCrowd(user); });
    mPort.userSocket(geteuid());
    auto* sweep = new QTimer(this);
    sweep->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(DispatcherUserSockets::kSweepInterval));
    connect(sweep, &QTimer::timeout, this, [this] { mPort.sweepUserSockets(); });
    sweep->start();
    // Only root can give other users sockets: a service running as a user has its own alone.
    if (geteuid() == 0) {
        new NamespaceUsersWatch([this](uid_t user) { return mPort.hasUserSocket(user); },
                                [this](uid_t user) { mPort.userSocket(user); },
                                [this](uid_t user) {
                                    mShares.knownToHaveOwn(user);
                                    mPort.keepUserSocket(user);
                                }, this);
    }
}

MessagePortDelegate::~MessagePortDelegate()
{
    *mAlive = false;
    for (Watched& watched : mWatched)
        delete watched.notifier;  // before the port closes its sockets
    mWatched.clear();
    mOutbox.close(kLastChance);
}

void MessagePortDelegate::watchSocket(int socket)
{
    Watched watched;
    watched.socket = socket;
    watched.registered = socket == mPort.descriptor();
    if (!watched.registered)
        watched.user = mPort.userOfSocket(socket);
    watched.notifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    const bool on = mayRead(watched);
    watched.notifier->setEnabled(on);
    mSomePaused = mSomePaused || !on;
    connect(watched.notifier, &QSocketNotifier::activated, this, [this, socket] { handlePortMessage(socket); });
    mWatched.push_back(watched);
}

void MessagePortDelegate::unwatchSocket(int socket)
{
    const auto watching = std::find_if(mWatched.begin(), mWatched.end(),
                                       [socket](const Watched& watched) { return watched.socket == socket; });
    if (watching == mWatched.end())
        return;
    // Off at once, before the socket closes; deleted later, since it may be the one whose signal runs.
    watching->notifier->setEnabled(false);
    watching->notifier->deleteLater();
    mWatched.erase(watching);
    mCrowdRound.erase(std::remove(mCrowdRound.begin(), mCrowdRound.end(), socket), mCrowdRound.end());
}

MessagePortDelegate::Watched* MessagePortDelegate::watchedOf(int socket)
{
    const auto watching = std::find_if(mWatched.begin(), mWatched.end(),
                                       [socket](const Watched& watched) { return watched.socket == socket; });
    return watching == mWatched.end() ? nullptr : &*watching;
}

bool MessagePortDelegate::mayRead(const Watched& watched) const
{
    if (watched.registered)
        return !mInbox.isFull() && !mSharedResting;
    return !watched.inCrowdRound && !mInbox.isFull(watched.user);
}

void MessagePortDelegate::resumeReading()
{
    mSomePaused = false;
    for (Watched& watched : mWatched) {
        const bool on = mayRead(watched);
        watched.notifier->setEnabled(on);
        mSomePaused = mSomePaused || (!on && !watched.inCrowdRound);
    }
    continueCrowdRound();
}

DispatcherSendStatus MessagePortDelegate::send(const std::string& receiverRootName, const std::string& wireText,
                                               const DispatcherReplyPort& replyPort)
{
    return scheduledIfKept(mOutbox.send(receiverRootName, wireText, replyPort));
}

DispatcherSendStatus MessagePortDelegate::sendRefresh(const std::string& receiverRootName, const std::string& wireText,
                                                      const DispatcherReplyPort& replyPort)
{
    return scheduledIfKept(mOutbox.send(receiverRootName, wireText, replyPort, DispatcherOutbox::Kind::Refresh));
}

DispatcherSendStatus MessagePortDelegate::scheduledIfKept(const DispatcherSendStatus& status)
{
    if (status.result == DispatcherSendResult::Queued)
        scheduleKept();
    return status;
}

void MessagePortDelegate::handlePortMessage(int socket)
{
    Watched* watched = watchedOf(socket);
    if (!watched)
        return;
    if (watched->registered)
        takeFromRegistered(*watched);
    else if (mShares.isCrowd(watched->user))
        joinCrowdRound(*watched);
    else
        takeFromOwnSocket(*watched);
    if (dispatchIsDue())
        dispatchNext();
}

bool MessagePortDelegate::keep(DispatcherPort::Datagram& datagram, bool senderWaits)
{
    if (!mInbox.admit(datagram.senderUser, datagram.wireText.size() + datagram.sender.size(), senderWaits))
        return false;
    const bool answerable = DispatcherPort::checkSender(datagram.sender, datagram.senderUser);
    mInbox.push({ std::string(datagram.wireText), std::move(datagram.sender), answerable, datagram.senderUser });
    return true;
}

void MessagePortDelegate::takeFromRegistered(Watched& registered)
{
    // A datagram that is not kept costs its system call and no more. Bounded, so that a flood
    // still leaves the event loop to the turns, timers and other sockets; the notifier fires again
    // while more wait.
    std::size_t taken = 0;
    for (; taken < kMostTakenPerWakeUp && !mInbox.isFull(); ++taken) {
        DispatcherPort::Datagram datagram;
        if (!mPort.take(datagram, registered.socket))
            break;
        const std::optional<uid_t> sender = datagram.senderUser;
        const bool kept = keep(datagram, false);
        // A user heard from here gets a socket of their own for what they send next; with a message
        // kept, also again when its file is gone (a status call, which a dropped one does not cost).
        if (sender && mPort.keepsUserSockets() && (kept || !mPort.hasUserSocket(*sender)))
            mPort.userSocket(*sender);
    }
    if (mInbox.isFull()) {
        registered.notifier->setEnabled(false);
        mSomePaused = true;
    } else if (taken == kMostTakenPerWakeUp) {
        // Kept full, by senders who try again at once: a rest, so that they cannot keep the
        // service busy reading (and dropping) what they send.
        mSharedResting = true;
        registered.notifier->setEnabled(false);
        mSharedRestTimer->start();
    }
    mPort.sweepUserSockets();
}

void MessagePortDelegate::endSharedSocketRest()
{
    mSharedResting = false;
    if (!mWatched.empty() && mWatched.front().registered)
        mWatched.front().notifier->setEnabled(mayRead(mWatched.front()));
}

void MessagePortDelegate::takeFromOwnSocket(Watched& own)
{
    for (std::size_t taken = 0; taken < kMostTakenPerWakeUp && !mInbox.isFull(own.user); ++taken) {
        DispatcherPort::Datagram datagram;
        if (!mPort.take(datagram, own.socket))
            break;
        keep(datagram, true);
    }
    if (mInbox.isFull(own.user)) {
        own.notifier->setEnabled(false);  // until a turn of this share has made room
        mSomePaused = true;
    }
}

void MessagePortDelegate::joinCrowdRound(Watched& crowds)
{
    crowds.notifier->setEnabled(false);
    if (!crowds.inCrowdRound)
        mCrowdRound.push_back(crowds.socket);
    crowds.inCrowdRound = true;
    continueCrowdRound();
}

void MessagePortDelegate::continueCrowdRound()
{
    if (!mCrowdRound.empty() && !crowdIsFull() && !mCrowdTimer->isActive())
        mCrowdTimer->start();
}

void MessagePortDelegate::readCrowdRound()
{
    for (std::size_t taken = 0; taken < kMostTakenPerWakeUp && !mCrowdRound.empty() && !crowdIsFull();) {
        const int socket = mCrowdRound.front();
        mCrowdRound.pop_front();
        Watched* crowds = watchedOf(socket);
        if (!crowds)
            continue;
        DispatcherPort::Datagram datagram;
        if (!mPort.take(datagram, socket)) {
            crowds->inCrowdRound = false;  // nothing waits: watched again
            crowds->notifier->setEnabled(mayRead(*crowds));
            continue;
        }
        keep(datagram, true);
        ++taken;
        mCrowdRound.push_back(socket);
    }
    continueCrowdRound();
    if (dispatchIsDue())
        dispatchNext();
}

void MessagePortDelegate::dispatchNext()
{
    // A handler may end this port (the root going away), so nothing of it is touched once that
    // happened.
    std::optional<DispatcherInbox::Received> received = mInbox.next(DispatcherInbox::Clock::now());
    if (!received) {
        scheduleDispatch();  // the crowd's turn, when it is due
        return;
    }
    if (mSomePaused)
        resumeReading();
    else
        continueCrowdRound();
    const std::shared_ptr<bool> alive = mAlive;
    mDispatcherRoot.receivedData(std::move(received->wireText), received->replyPort, received->answerable,
                                 received->senderUser);
    if (!*alive)
        return;
    scheduleDispatch();
    heardFrom(received->replyPort);
}

bool MessagePortDelegate::dispatchIsDue() const
{
    return !mDispatchTimer->isActive() || mWaitingForCrowd;
}

void MessagePortDelegate::scheduleDispatch()
{
    mWaitingForCrowd = false;
    if (mInbox.empty()) {
        mDispatchTimer->stop();
        return;
    }
    std::chrono::milliseconds wait { 0 };
    const std::optional<DispatcherInbox::Clock::time_point> crowdDue = mInbox.crowdDue();
    if (crowdDue && mInbox.shareCount() == 1)
        wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(*crowdDue - DispatcherInbox::Clock::now()),
                        std::chrono::milliseconds(0));
    mWaitingForCrowd = wait.count() > 0;
    mDispatchTimer->start(wait);
}

void MessagePortDelegate::heardFrom(const DispatcherReplyPort& sender)
{
    // The sender is running its event loop, so it reads: a good moment for what waits for it.
    mOutbox.heardFrom(sender);
    if (!mOutbox.empty())
        sendKept();
}

void MessagePortDelegate::sendKept()
{
    const std::shared_ptr<bool> alive = mAlive;
    mOutbox.sendKept();  // only the receivers due; failures go to the root, which only traces
    if (*alive)
        scheduleKept();
}

void MessagePortDelegate::scheduleKept()
{
    const std::optional<DispatcherOutbox::Clock::time_point> due = mOutbox.nextTry();
    if (!due) {
        mRetryTimer->stop();
        return;
    }
    if (mRetryTimer->isActive() && mRetryDue <= *due)
        return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - mOutbox.now());
    mRetryDue = *due;
    mRetryTimer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
}
