#pragma once

#include <QString>
#include <QStringList>

// How element 0 of a device reply reads.
enum class ReplyCode {
    None,           // the reply carries values only
    ZeroIsSuccess,     // a result code: 0 done, any other value failed (buzzer, RAID, alert, LED)
    NonzeroIsSuccess,  // a result code: any value but 0 done, 0 failed (user, lock, unlock, formatting)
};

// What a reply handler reads: the reply's name (for the trace), how many elements it reads
// (exact: exactly that many, anything else is ignored), whether element 0 is a result code, and
// the trace line written when that code is a failure (null: none). One constant per handler.
struct ReplyFormat {
    const char* name;
    qsizetype elements = 0;
    ReplyCode code = ReplyCode::None;
    const char* failureTrace = nullptr;
    bool exact = false;
};

// One reply read against its format, the single place where a family's reply is checked: the
// length, then the result code; it traces at most once ("<name> ignored: ..." for a reply of the
// wrong length, the format's failure line for a failure code). Handlers then read the values.
//
// Order: an exact format rejects another length first; with a result code, an empty reply is
// ignored and a failure code fails whatever follows it; a success (or a reply without a code)
// shorter than the format's elements is ignored.
class DeviceReply {
public:
    enum class Outcome { Ignored, Failed, Succeeded };

    DeviceReply(const ReplyFormat& format, const QStringList& elements);

    Outcome outcome() const { return mOutcome; }
    bool ignored() const { return mOutcome == Outcome::Ignored; }
    bool failed() const { return mOutcome == Outcome::Failed; }
    bool succeeded() const { return mOutcome == Outcome::Succeeded; }
    // The result code (0 without one, or when ignored).
    int code() const { return mCode; }
    // Element index as text; the caller reads only positions the format guarantees.
    const QString& at(qsizetype index) const { return mElements.at(index); }
    const QStringList& elements() const { return mElements; }

private:
    const QStringList& mElements;
    Outcome mOutcome = Outcome::Ignored;
    int mCode = 0;
};
