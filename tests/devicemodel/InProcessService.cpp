/*
 * Plays the service side of the dispatcher, with one recorder object per listened name and a
 * single list of received commands shared by them all. A command enters through performMessage and
 * is stored; then the responder answers it at once, or it stays pending until the test answers it
 * from the stored message. Records are not removed while the service lives, so counts only grow
 * and the pointers handed out stay valid.
 */
#include "InProcessService.h"

#include <QCoreApplication>

namespace {

std::vector<std::string> toWire(const QStringList& arguments)
{
    std::vector<std::string> wire;
    for (const QString& argument : arguments)
        wire.push_back(argument.toStdString());
    return wire;
}

}  // namespace

class InProcessService::Recorder : public DispatcherObject {
public:
    Recorder(InProcessService& service, const std::string& name, Responder responder)
        : DispatcherObject(service.root(), name)
        , mService(service)
        , mResponder(std::move(responder))
    {
    }

    void performMessage(DispatcherMessage& message) override
    {
        auto received = std::make_unique<Received>();
        received->object = getObjectName();
        received->command = message.getCommand();
        for (const std::string& argument : message.getArguments())
            received->arguments.append(QString::fromStdString(argument));
        // The reply may be sent long after this call has returned, so the record gets a message of
        // its own carrying the reply addresses.
        received->message = std::make_unique<DispatcherMessage>(
            message.getCommand(), message.getArguments(), message.getReceiver(), message.getReceiverRootName(),
            message.getReplyTo(), message.getReplyToRootName());
        // The reference is to the record itself, so it survives the move of its pointer and later
        // growth of the list. Storing comes before the responder runs, so a responder that counts
        // commands already sees this one.
        Received& stored = *received;
        mService.mReceived.push_back(std::move(received));
        if (mResponder) {
            // An empty list is still an answer; only nullopt leaves the command pending.
            if (const std::optional<QStringList> answer = mResponder(stored))
                mService.answer(stored, *answer);
        }
    }

private:
    InProcessService& mService;
    Responder mResponder;
};

InProcessService::InProcessService()
    : mRoot(DispatcherRoot::initServiceDispatcher())
{
}

InProcessService::~InProcessService()
{
    // Recorders write into mReceived, which is declared after them and would otherwise be
    // destroyed first.
    mRecorders.clear();
}

void InProcessService::listen(const std::string& object, Responder responder)
{
    // emplace keeps an existing entry, so without the erase a second listen for the same object
    // would leave the old responder in place.
    mRecorders.erase(object);
    mRecorders.emplace(object, std::make_unique<Recorder>(*this, object, std::move(responder)));
}

void InProcessService::forget(const std::string& object)
{
    mRecorders.erase(object);
}

std::vector<InProcessService::Received*> InProcessService::receivedBy(const std::string& object,
                                                                      const std::string& command) const
{
    std::vector<Received*> found;
    for (const auto& received : mReceived) {
        if (received->object == object && received->command == command)
            found.push_back(received.get());
    }
    return found;
}

int InProcessService::count(const std::string& object, const std::string& command) const
{
    return int(receivedBy(object, command).size());
}

InProcessService::Received* InProcessService::pending(const std::string& object, const std::string& command) const
{
    for (Received* received : receivedBy(object, command)) {
        if (!received->answered)
            return received;
    }
    return nullptr;
}

void InProcessService::answer(Received& request, const QStringList& arguments)
{
    // Marked before sending, so pending already skips this request while the reply goes out.
    request.answered = true;
    mRoot->replyToMessage(*request.message, request.command + "_Result", toWire(arguments));
}

bool InProcessService::answerWhenAsked(const std::string& object, const std::string& command,
                                       const QStringList& arguments)
{
    if (!waitUntil([&] { return pending(object, command) != nullptr; }))
        return false;
    // The wait yields only a bool, so the request is looked up again. With two of the same name
    // pending, the older is answered, and repeated calls work through them in order of arrival.
    answer(*pending(object, command), arguments);
    return true;
}

void InProcessService::broadcast(const std::string& command, const QStringList& arguments)
{
    mRoot->broadcastNotification(command, toWire(arguments));
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return testing_support::waitFor(condition, std::chrono::milliseconds(timeoutMs));
}
