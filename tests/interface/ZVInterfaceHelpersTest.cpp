/*
 * Exercises the widget and desktop helpers against real Qt widgets and files in the sandbox. The
 * text field test runs each helper and its opposite on two widget classes, the file type test
 * walks a table of items it has just laid out, and the settings tests first expect a refusal, then
 * plant a program under the sandbox's system root and expect it to be started.
 */
#include "ZVMacUtilities/qt/ZVInterfaceHelpers.h"

#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testing_support::writeFile;

TEST(TextFields, BoldAndColours)
{
    QLineEdit field(QStringLiteral("name"));
    QLabel label(QStringLiteral("label"));
    // The element type is spelled out because a QLineEdit pointer and a QLabel pointer give a
    // braced list no common type to deduce.
    for (QWidget* widget : std::initializer_list<QWidget*> { &field, &label }) {
        ZVBoldTextField(widget);
        EXPECT_TRUE(widget->font().bold());
        ZVUnboldTextField(widget);
        EXPECT_FALSE(widget->font().bold());
        ZVDisableTextField(widget);
        EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::Text), widget->palette().color(QPalette::Disabled, QPalette::Text));
        ZVEnableTextField(widget);
        EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::Text), QApplication::palette(widget).color(QPalette::Active, QPalette::Text));
    }
    ZVBoldTextField(nullptr);
}

TEST(FileType, KindsOfItems)
{
    const std::string base = Sandbox::current().folder() + "/items";
    writeFile(base + "/report.PDF", "x");
    writeFile(base + "/notes.txt", "x");
    writeFile(base + "/plain", "x");
    writeFile(base + "/Tool.app/Contents/Info.plist", "<plist/>");
    writeFile(base + "/Other.bundle/Contents/Info.plist", "<plist/>");
    fs::create_directories(base + "/Folder.app");
    fs::create_directories(base + "/Volume");
    // Must succeed before the table is read: /Volume is a plain folder on disk, and only this
    // entry sets it apart as type 0.
    ASSERT_TRUE(platform::MountTable::addVolume({ "disk4s1", base + "/Volume" }));
    const QStringList extensions { "pdf", "app" };

    // An extension counts only with the right kind of item: report.PDF matches "pdf" despite its
    // case, Tool.app holds an Info.plist and gives 3, while Folder.app has none and stays a plain
    // folder, 1. The empty item is the base folder itself.
    const struct {
        std::string item;
        int type;
    } cases[] = {
        { "/Volume", 0 }, { "/Volume/", 0 }, { "/missing.pdf", -1 }, { "", 1 }, { "/Folder.app", 1 },
        { "/report.PDF", 2 }, { "/notes.txt", -1 }, { "/plain", -1 }, { "/Tool.app", 3 }, { "/Tool.app/", 3 },
        { "/Other.bundle", -1 },
    };
    for (const auto& item : cases)
        EXPECT_EQ(ZVFileType(QString::fromStdString(base + item.item), extensions), item.type) << item.item;
    EXPECT_EQ(ZVFileType(QString(), extensions), -1);
}

TEST(SettingsReveal, NothingWithoutADesktopSettingsApplication)
{
    EXPECT_FALSE(ZVRevealFirewallPrefPane());
}

TEST(SettingsReveal, StartsTheDesktopSettings)
{
    const std::string root = platform::systemRoot();
    const std::string marker = root + "/settings-started";
    // The script writes its argument count to a temporary name and then renames it, so the wait
    // below cannot see a marker that is still empty.
    writeFile(root + "/usr/bin/systemsettings", "#!/bin/sh\necho \"$#\" > '" + marker + ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n", 0755);
    EXPECT_TRUE(ZVRevealPrefpane(QStringLiteral("com.apple.preferences.sharing"), QStringLiteral("Internet")));
    EXPECT_TRUE(testing_support::waitFor([&] { return fs::exists(marker); }));
    // Zero arguments: the pane and anchor names are not handed to the desktop's program.
    EXPECT_EQ(testing_support::readFile(marker), "0\n");
}
