#pragma once

#include "Controllers/DeviceController.h"
#include "FakeDrive.h"
#include "InProcessService.h"
#include "StderrCapture.h"
#include "dispatcher/qt/ClientRootOwner.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Collects the trace lines written while it lives (tracing on, standard error captured).
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    std::string text() { return mCapture->text(); }
    // How often line occurs in the trace so far.
    int count(const std::string& line);

private:
    std::unique_ptr<StderrCapture> mCapture;
};

// Drives of the richer families against a service played in this process: the first-initialisation
// commands are answered at once, every other command is recorded and left to the test (or to a
// responder it gives). Handlers can also be called directly; what the drive sends in return is
// read from the recorded commands.
class FamilyTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Creates and starts a drive of type under id. more answers the commands fake does not (nullopt
    // leaves one pending).
    DeviceController& startDrive(const QString& type, const std::string& id, InProcessService::Responder more = {},
                                 const FakeDrive& fake = FakeDrive());

    template <typename Family>
    Family* deviceOf(const std::string& id)
    {
        return qobject_cast<Family*>(controllers.at(id)->mDevice());
    }

    // The names of the commands drive id received, in order of arrival, from position from on.
    std::vector<std::string> commands(const std::string& id, size_t from = 0) const;
    // Those of them that are not first-initialisation commands.
    std::vector<std::string> familyCommands(const std::string& id) const;
    // The arguments of every command named command that drive id received, in order.
    std::vector<QStringList> argumentsOf(const std::string& id, const std::string& command) const;
    int asked(const std::string& id, const std::string& command) const { return service.count(id, command); }
    // Waits until drive id has received count commands named command.
    bool waitForCommand(const std::string& id, const std::string& command, int count = 1);
    // Answers the oldest pending command of drive id named command and waits until condition holds.
    bool answer(const std::string& id, const std::string& command, const QStringList& arguments,
                const std::function<bool()>& handled);

    // The client root, owned by the fixture as the application owns it.
    std::optional<ClientRootOwner> root { std::in_place };
    InProcessService service;
    std::map<std::string, std::unique_ptr<DeviceController>> controllers;
};
