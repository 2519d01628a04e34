/*
 * Gives the forwarder tests a target whose handlers each append their own name and arguments to
 * one shared list, in the order of the calls. A forwarder finds a handler by name through Qt's
 * meta-object, so the text each one records has to match its method's name for the tests'
 * comparisons to hold.
 */
#pragma once

#include <QObject>
#include <QStringList>

#include <utility>
#include <vector>

// A forwarder's target that keeps every handler call as (handler name, arguments).
class RecordingTarget : public QObject {
    Q_OBJECT
public:
    using Call = std::pair<QString, QStringList>;
    std::vector<Call> calls;

    // Q_INVOKABLE is what puts the method into the meta-object; without it the command would only
    // be traced.
    Q_INVOKABLE void Command_Echo_Result(const QStringList& arguments) { calls.push_back({ "Command_Echo_Result", arguments }); }
    Q_INVOKABLE void Error_NoSuchObject(const QStringList& arguments) { calls.push_back({ "Error_NoSuchObject", arguments }); }
    Q_INVOKABLE void Command_RegisterNotificationObject_Result(const QStringList& arguments)
    {
        calls.push_back({ "Command_RegisterNotificationObject_Result", arguments });
    }
    Q_INVOKABLE void Notification_Test(const QStringList& arguments) { calls.push_back({ "Notification_Test", arguments }); }
    Q_INVOKABLE void Command_ListClients_Result(const QStringList& arguments)
    {
        calls.push_back({ "Command_ListClients_Result", arguments });
    }
    Q_INVOKABLE void Command_Broadcast_Result(const QStringList& arguments) { calls.push_back({ "Command_Broadcast_Result", arguments }); }
    Q_INVOKABLE void Command_SendTo_Result(const QStringList& arguments) { calls.push_back({ "Command_SendTo_Result", arguments }); }
    Q_INVOKABLE void Command_Hello(const QStringList& arguments) { calls.push_back({ "Command_Hello", arguments }); }
    Q_INVOKABLE void Command_Sleep_Result(const QStringList& arguments) { calls.push_back({ "Command_Sleep_Result", arguments }); }

    // Not invokable through the meta-object: a forwarder must not find it.
    void Command_Hidden(const QStringList& arguments) { calls.push_back({ "Command_Hidden", arguments }); }

public slots:
    // Slots are in the meta-object without Q_INVOKABLE. Qt normalizes a const reference parameter
    // to the plain type, so this signature looks the same to a look-up as those above.
    void Command_Slot(QStringList arguments) { calls.push_back({ "Command_Slot", arguments }); }

public:
    // The calls of one handler.
    std::vector<QStringList> callsOf(const QString& handler) const
    {
        // Keeps the order of the calls and stays empty for a handler never called. With echo "0",
        // slot "10", echo "1" recorded, asking for the echo handler gives { "0" }, { "1" }.
        std::vector<QStringList> found;
        for (const Call& call : calls)
            if (call.first == handler)
                found.push_back(call.second);
        return found;
    }
};
