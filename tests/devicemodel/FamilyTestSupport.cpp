/*
 * Runs device controllers against the in-process service and turns what that service recorded into
 * plain lists a test can compare. Starting a drive first registers a recorder for its id, so the
 * controller's first commands find a receiver. The query helpers then filter the service's one
 * shared record by drive id, while the waiting helpers block until that record or the test's own
 * condition changes. The trace capture is separate: it only switches tracing on and counts text in
 * the captured standard error.
 */
#include "FamilyTestSupport.h"

#include "ZVMacUtilities/ZVTrace.h"

#include <algorithm>

TraceCapture::TraceCapture()
{
    ZVGetLogFileName("DeviceModelTests");
    ZVEnableTrace(true);
    mCapture = std::make_unique<StderrCapture>();
}

TraceCapture::~TraceCapture()
{
    mCapture.reset();
    ZVEnableTrace(false);
}

int TraceCapture::count(const std::string& line)
{
    const std::string all = text();
    int found = 0;
    // The search resumes behind each match, so "aa" occurs once in "aaa". line must not be empty,
    // or the position would never advance.
    for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + line.size()))
        ++found;
    return found;
}

void FamilyTest::TearDown()
{
    // Controllers go while root and service still exist; root then goes before service, which
    // member destruction alone would reverse.
    controllers.clear();
    root.reset();
}

DeviceController& FamilyTest::startDrive(const QString& type, const std::string& id, InProcessService::Responder more,
                                         const FakeDrive& fake)
{
    // fake and more are captured by copy because the responder outlives this call.
    service.listen(id, [fake, more](const InProcessService::Received& request) -> std::optional<QStringList> {
        if (std::optional<QStringList> first = fake.answerTo(request.command))
            return first;
        return more ? more(request) : std::nullopt;
    });
    auto controller = std::make_unique<DeviceController>(type, QString::fromStdString(id));
    DeviceController& started = *controller;
    controllers[id] = std::move(controller);
    started.start();
    return started;
}

std::vector<std::string> FamilyTest::commands(const std::string& id, size_t from) const
{
    std::vector<std::string> names;
    for (const auto& received : service.received()) {
        if (received->object == id)
            names.push_back(received->command);
    }
    // Clamped so that a position past the end, such as 5 of 3 names, gives an empty list.
    names.erase(names.begin(), names.begin() + std::min(from, names.size()));
    return names;
}

std::vector<std::string> FamilyTest::familyCommands(const std::string& id) const
{
    std::vector<std::string> names = commands(id);
    std::erase_if(names, [](const std::string& name) {
        return std::find(std::begin(kFirstInitCommands), std::end(kFirstInitCommands), name) != std::end(kFirstInitCommands);
    });
    return names;
}

std::vector<QStringList> FamilyTest::argumentsOf(const std::string& id, const std::string& command) const
{
    std::vector<QStringList> arguments;
    for (const InProcessService::Received* received : service.receivedBy(id, command))
        arguments.push_back(received->arguments);
    return arguments;
}

bool FamilyTest::waitForCommand(const std::string& id, const std::string& command, int count)
{
    return waitUntil([&] { return service.count(id, command) >= count; });
}

bool FamilyTest::answer(const std::string& id, const std::string& command, const QStringList& arguments,
                        const std::function<bool()>& handled)
{
    return service.answerWhenAsked(id, command, arguments) && waitUntil(handled);
}
