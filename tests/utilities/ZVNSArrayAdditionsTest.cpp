/*
 * Tests the list searches on two kinds of element: QVariantMap records, searched by key, and
 * QObject pointers, searched by property name, key path or predicate. A search for the first match
 * answers an empty map or a null pointer when there is none; a filter answers an empty list.
 */
#include "ZVMacUtilities/qt/ZVNSArrayAdditions.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

namespace {

// Q_OBJECT in a source file needs the ".moc" include at the end, which defines the meta-object.
// Searches use the property names, so "available" and not isAvailable.
class Drive : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serial READ serial CONSTANT)
    Q_PROPERTY(bool available READ isAvailable CONSTANT)
    Q_PROPERTY(QVariantMap info READ info CONSTANT)
public:
    Drive(QString serial, bool available) : mSerial(std::move(serial)), mAvailable(available)
    {
        // Reads the member, because the parameter of the same name has already been moved from.
        mInfo.insert("model", "Kyro " + mSerial);
    }
    QString serial() const { return mSerial; }
    bool isAvailable() const { return mAvailable; }
    QVariantMap info() const { return mInfo; }

private:
    QString mSerial;
    bool mAvailable;
    QVariantMap mInfo;
};

QVariantMap process(int pid, const QString& name)
{
    return QVariantMap { { "pid", pid }, { "name", name } };
}

}  // namespace

TEST(ZVNSArrayAdditions, RecordsByKey)
{
    // Two records share a name: the first search must give pid 7, the filter both.
    const QList<QVariantMap> processes { process(1, "init"), process(7, "KZRStatusItem"), process(9, "KZRStatusItem") };
    EXPECT_EQ(firstObjectWithValue(processes, QString("KZRStatusItem"), "name").value("pid"), 7);
    EXPECT_TRUE(firstObjectWithValue(processes, QString("absent"), "name").isEmpty());
    // A missing key does not match an invalid value, although QVariantMap::value() would answer
    // just that for it.
    EXPECT_TRUE(firstObjectWithValue(processes, QVariant(), "missingKey").isEmpty());
    EXPECT_EQ(filteredArrayWithValue(processes, QString("KZRStatusItem"), "name").size(), 2);
    EXPECT_TRUE(filteredArrayWithValue(processes, QString("none"), "name").isEmpty());
}

TEST(ZVNSArrayAdditions, ObjectsByPropertyAndKeyPath)
{
    // These own the drives; the list holds bare pointers and must not be used after them.
    auto first = std::make_unique<Drive>("A1", false);
    auto second = std::make_unique<Drive>("B2", true);
    const QList<Drive*> drives { first.get(), second.get() };
    EXPECT_EQ(firstObjectWithValue(drives, QString("B2"), "serial"), second.get());
    EXPECT_EQ(firstObjectWithValue(drives, QString("C3"), "serial"), nullptr);
    EXPECT_EQ(firstObjectWithValue(drives, QString("B2"), "noSuchProperty"), nullptr);
    // The path leads from the property "info" into its map, to the key "model".
    EXPECT_EQ(firstObjectWithValueForKeyPath(drives, QString("Kyro A1"), "info.model"), first.get());
    EXPECT_EQ(firstObjectWithValueForKeyPath(drives, QString("Kyro A1"), "info.missing"), nullptr);
    EXPECT_EQ(filteredArrayWithSelector(drives, &Drive::isAvailable), QList<Drive*> { second.get() });
    EXPECT_EQ(filteredArrayWithSelector(drives, [](const Drive* drive) { return drive->serial() == "A1"; }),
        QList<Drive*> { first.get() });
}

#include "ZVNSArrayAdditionsTest.moc"
