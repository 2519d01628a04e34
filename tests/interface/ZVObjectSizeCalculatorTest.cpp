/*
 * Checks the size calculator on small trees whose byte and file totals are known in advance. The
 * measure helper creates a calculator, connects to its result signal, waits for the worker and
 * then delivers posted events by hand, since no event loop runs here. The fixture writes the tree
 * afresh for each of its tests, next to large files outside it that must not enter a total. Other
 * tests cover stopping, the plain folder function and items that do not exist.
 */
#include "ZVMacUtilities/qt/ZVObjectSizeCalculator.h"

#include "tests/support/Sandbox.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;
using testing_support::writeFile;

namespace {

// One emission of the result signal, fields in the signal's order. The defaulted comparison lets
// whole vectors be compared, so a repeated or absent report fails a test as well as a wrong
// number.
struct Result {
    quint64 size;
    quint64 count;
    QString path;
    bool operator==(const Result&) const = default;
};

// Runs a calculator to its end and answers what it reported.
std::vector<Result> measure(const std::string& path)
{
    std::unique_ptr<ZVObjectSizeCalculator> calculator(ZVObjectSizeCalculator::create(QString::fromStdString(path)));
    EXPECT_TRUE(calculator) << path;
    // A function that returns a value cannot use the ASSERT macros, so the null case is recorded
    // above and left here before the pointer is used.
    if (!calculator)
        return {};
    std::vector<Result> results;
    QObject::connect(calculator.get(), &ZVObjectSizeCalculator::objectSizeResult,
        [&](quint64 size, quint64 count, const QString& reported) { results.push_back({ size, count, reported }); });
    // The worker has to end before events are delivered; anything it posted later would stay in
    // the queue and the result would be lost.
    calculator->waitForWorker();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    return results;
}

class SizeTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = Sandbox::current().folder() + "/sizes";
        // 100 files over four levels, file i holding i bytes: 4950 bytes in all.
        for (int i = 0; i < 100; ++i) {
            std::string folder = base + "/tree";
            // The remainder picks the depth: file 7 has 7 % 4 = 3 and goes to
            // tree/level0/level1/level2, file 8 has 0 and stays directly in tree.
            for (int level = 0; level < i % 4; ++level)
                folder += "/level" + std::to_string(level);
            writeFile(folder + "/file" + std::to_string(i), std::string(i, 'x'));
        }
        writeFile(base + "/outside/big", std::string(100000, 'b'));
        writeFile(base + "/outside/folder/more", std::string(100000, 'm'));
        fs::create_directories(base + "/empty");
    }
    std::string base;
};

}  // namespace

TEST_F(SizeTree, AFileAnEmptyFolderAndATree)
{
    writeFile(base + "/one", std::string(1234, 'x'));
    EXPECT_EQ(measure(base + "/one"), (std::vector<Result> { { 1234, 1, QString::fromStdString(base + "/one") } }));
    // An empty folder still gives one report, with a count of 0, so folders themselves are not
    // counted as items.
    EXPECT_EQ(measure(base + "/empty"), (std::vector<Result> { { 0, 0, QString::fromStdString(base + "/empty") } }));
    EXPECT_EQ(measure(base + "/tree"), (std::vector<Result> { { 4950, 100, QString::fromStdString(base + "/tree") } }));
}

TEST_F(SizeTree, LinksCountAsThemselves)
{
    const std::string fileTarget = base + "/outside/big";
    const std::string folderTarget = base + "/outside/folder";
    fs::create_symlink(fileTarget, base + "/tree/level0/to-file");
    fs::create_symlink(folderTarget, base + "/tree/to-folder");
    // A symbolic link's own size is the length of the target path it stores. The two links
    // therefore add those lengths and 2 to the count, not the 100000 bytes behind each of them.
    const quint64 linkBytes = fileTarget.size() + folderTarget.size();
    EXPECT_EQ(measure(base + "/tree"), (std::vector<Result> { { 4950 + linkBytes, 102, QString::fromStdString(base + "/tree") } }));
    EXPECT_EQ(measure(base + "/tree/to-folder").front().count, 1u);
}

TEST_F(SizeTree, AStoppedCalculatorReportsNothing)
{
    std::unique_ptr<ZVObjectSizeCalculator> calculator(ZVObjectSizeCalculator::create(QString::fromStdString(base + "/tree")));
    ASSERT_TRUE(calculator);
    // The spy is attached before the stop, so a result that slipped through would be recorded.
    QSignalSpy results(calculator.get(), &ZVObjectSizeCalculator::objectSizeResult);
    calculator->stop();
    EXPECT_FALSE(calculator->continueProcessing());
    calculator->waitForWorker();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(results.count(), 0);
}

TEST_F(SizeTree, FolderSizeStopsWhenAsked)
{
    // The flag means "carry on": while it is false the function returns 0 and leaves the count at
    // 0, which is why the same variable can serve the full run below.
    std::atomic<bool> go { false };
    std::uint64_t count = 0;
    EXPECT_EQ(ZVFolderSize(base + "/tree", go, count), 0u);
    EXPECT_EQ(count, 0u);
    go = true;
    EXPECT_EQ(ZVFolderSize(base + "/tree", go, count), 4950u);
    EXPECT_EQ(count, 100u);
}

TEST(SizeCalculator, NothingForAMissingItem)
{
    EXPECT_EQ(ZVObjectSizeCalculator::create(QStringLiteral("/nonexistent/zerva")), nullptr);
    EXPECT_EQ(ZVObjectSizeCalculator::create(QString()), nullptr);
}
