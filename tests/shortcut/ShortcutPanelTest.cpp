// The shortcut panel against the device service stand-in, with the real launcher of the test
// bundle and its event-action store in the sandbox; the desktop's opener and MIME query are
// stand-ins on PATH that record what they are given.

#include "tests/manager/ManagerFixture.h"

#include "Models/Device.h"
#include "Models/Event.h"
#include "ShortcutFixture.h"
#include "manager/LauncherCommands.h"
#include "manager/MainWindowController.h"
#include "manager/PanelIds.h"
#include "manager/panels/ShortcutPanelController.h"
#include "manager/views/CustomActionCommand.h"
#include "manager/views/DropView.h"
#include "manager/views/EventViewController.h"
#include "platform/SystemRoot.h"
#include "tests/launcherclient/LauncherFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <filesystem>

using namespace shortcut_fixture;
using service::DriveFamily;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

namespace {

// The action id the launcher lists for the manager's own actions; a stored assignment carries it
// next to the option.
constexpr const char* kManagerAction = "com.zerva.EventsActions.drivestead";
// The event whose view clickView() hands out, and the one stored() asks about unless told
// otherwise.
constexpr const char* kClick = "Event_ButtonClicked";

// TMPDIR has to be set: a std::string can't be built from the null pointer getenv gives for a
// missing variable.
std::string tmpFolder()
{
    return getenv("TMPDIR");
}

// xdg-open records its arguments (each followed by a NUL byte) in $TMPDIR/opened; xdg-mime
// names "texteditor.desktop" as the default for plain text and nothing else.
void installDesktopStandIns()
{
    const std::string bin = tmpFolder() + "/bin";
    // The script appends, so a second opening adds its words after the first one's. The NUL byte
    // keeps blanks, quotes and line breaks inside an argument apart from the end of it.
    testing_support::writeFile(bin + "/xdg-open",
        "#!/bin/sh\nfor word in \"$@\"; do printf '%s\\0' \"$word\"; done >> \"$TMPDIR/opened\"\n", 0755);
    // The closing "exit 0" lets a query without an answer succeed with empty output; otherwise the
    // failed comparison would become the script's exit status.
    testing_support::writeFile(bin + "/xdg-mime",
        "#!/bin/sh\n[ \"$1 $2 $3\" = \"query default text/plain\" ] && echo texteditor.desktop\nexit 0\n", 0755);
    const std::string path = getenv("PATH");
    // SetUp runs this for each test in the same process, so the folder is added only if it isn't
    // in front yet. rfind with position 0 looks at the start alone: "/usr/bin" becomes
    // "<tmp>/bin:/usr/bin", and the next call finds the prefix at 0 and leaves PATH as it is.
    if (path.rfind(bin + ":", 0) != 0)
        setenv("PATH", (bin + ":" + path).c_str(), 1);
}

// Gives the words of the whole record, so a test that expects exactly one element also finds out
// about an opener that ran twice or got its path in pieces.
std::vector<std::string> openedArguments()
{
    return launcher_fixture::probeLines(testing_support::readFile(tmpFolder() + "/opened"));
}

// Builds a throwaway drive just to read its serial. This matches a test's drive as long as that is
// a standard one and the serial doesn't depend on the disk number, which is 1 here whatever the
// test uses.
std::string serialOf(const std::string& deviceId)
{
    return service::makeDrive(DriveFamily::Standard, deviceId, 1).serial;
}

// SetUp prepares the sandbox but starts nothing. A test starts the service and the manager through
// showPanel() or a helper built on it, so an assignment the view should find when it is first
// shown has to be stored before that call.
class ShortcutPanelTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        // The reset comes first because it empties the places the next three calls fill: the
        // preferences with the launcher path, the root with the application link, and the
        // temporary folder with the desktop scripts.
        resetSandbox();
        useRealLauncher();
        registerManagerApplication();
        installDesktopStandIns();
    }

    // The drive's shortcut panel, shown.
    ShortcutPanelController* showPanel(const service::DriveRecord& record)
    {
        startService({ record });
        startManager();
        // The drive's controller is looked up further down, so the drive must be published first.
        // Callers get null if it isn't, and check for that with ASSERT_NE before they use the
        // panel.
        if (!waitForPublished(1))
            return nullptr;
        select(record.deviceId);
        // qobject_cast gives null for a missing panel as well as for one of another class, so both
        // reach the caller as a failed lookup rather than a bad pointer.
        auto* panel = qobject_cast<ShortcutPanelController*>(controller(record.deviceId)->getPanelWithId(PanelIds::kShortcut));
        if (panel)
            panel->displayContents();
        return panel;
    }

    // The drive's shortcut panel shown in its tab, as the toolbar shows it.
    ShortcutPanelController* showPanelTab(const service::DriveRecord& record)
    {
        ShortcutPanelController* panel = showPanel(record);
        if (!panel)
            return nullptr;
        // The tab's index is the panel's position in the controller's list of panels to display,
        // so tabs and list must keep the same order. Tests that measure rows come through here,
        // since Qt puts off the layout of widgets that aren't shown.
        window()->selectTabViewAtIndex(int(controller(record.deviceId)->mPanelsToDisplay().indexOf(panel)));
        return panel;
    }

    // Takes the first view for the click event, an order that
    // TwoEventsTwoViewsClickFirstSixteenApart checks. Null means either that there is no panel or
    // that the drive has no events.
    EventViewController* clickView(const service::DriveRecord& record)
    {
        ShortcutPanelController* panel = showPanel(record);
        return panel && !panel->eventsControllers().isEmpty() ? panel->eventsControllers().first() : nullptr;
    }

    // The menu as the user sees it when it opens: "<text> [<tag>]" per item, submenu items
    // indented by two blanks, "---" for a separator.
    static QStringList openMenu(EventViewController* event)
    {
        QMenu* menu = event->actionMenu();
        // Sends the signal Qt sends before a menu pops up, so the view reacts as it does to a real
        // opening while no popup appears that would wait for the user.
        emit menu->aboutToShow();
        QStringList entries;
        for (QAction* item : menu->actions()) {
            entries << entry(item, QString());
            if (item->menu()) {
                for (QAction* option : item->menu()->actions())
                    entries << entry(option, QStringLiteral("  "));
            }
        }
        return entries;
    }

    // Tells an item without a tag from one whose tag is 0 by asking whether its data is valid:
    // "Custom..." stays bare, while the manager's action reads "Zerva Drivestead [0]".
    static QString entry(QAction* item, const QString& indent)
    {
        if (item->isSeparator())
            return indent + QStringLiteral("---");
        return indent + item->text() + (item->data().isValid() ? QStringLiteral(" [%1]").arg(item->data().toInt()) : QString());
    }

    // Searches the menu as it stands and doesn't open it, so openMenu() has to come first. An item
    // is compared before its submenu and the first match wins; null means the text isn't offered,
    // which the checks for withheld options rely on.
    static QAction* menuItem(EventViewController* event, const QString& text)
    {
        for (QAction* item : event->actionMenu()->actions()) {
            if (item->text() == text)
                return item;
            if (item->menu()) {
                for (QAction* option : item->menu()->actions()) {
                    if (option->text() == text)
                        return option;
                }
            }
        }
        return nullptr;
    }

    // The stored assignment of the drive's event: action id and option.
    static std::pair<std::string, std::string> stored(const std::string& serial, const char* event = kClick)
    {
        // Asks the launcher and not the view, so a test sees what was really saved. An event
        // without an assignment reads back as two empty strings.
        std::string action, option;
        LauncherGetEventAction(serial, event, "notEncrypted", action, option);
        return { action, option };
    }

    // Action, option and icon path, in this order. For a chosen document the icon path is the path
    // of the document itself, which is how the tests check that the right file was read back.
    static QStringList shown(EventViewController* event)
    {
        const Event* e = event->currentEvent();
        return { e->mAction(), e->mOption(), e->iconPath() };
    }

    // Drags data onto the drop zone and drops it; answers whether the zone took the drag.
    static bool drop(DropView* zone, QMimeData* data)
    {
        const QPoint centre = zone->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &enter);
        // A widget that refuses the enter event gets no drop from Qt either, so the helper stops
        // here. A false answer can therefore mean a refused drag or a refused drop.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(centre), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &dropped);
        return dropped.isAccepted();
    }

    // The caller owns the data and must keep it until the drop is over, because the drag and drop
    // events only point to it.
    static QMimeData* fileDrag(const std::string& path)
    {
        auto* data = new QMimeData;
        data->setUrls({ QUrl::fromLocalFile(QString::fromStdString(path)) });
        return data;
    }
};

// The offered texts are a selection and not the whole menu, while the withheld ones must be
// absent. The name becomes the suffix of the test's name, so it has to be unique and made of
// letters, digits or underscores.
struct CapabilityCase {
    const char* name;
    service::DriveRecord record;
    QStringList offered;
    QStringList withheld;
};

class ShortcutMenuTest : public ShortcutPanelTest, public testing::WithParamInterface<CapabilityCase> { };

TEST_P(ShortcutMenuTest, OffersTheOptionsTheDriveCanDo)
{
    EventViewController* event = clickView(GetParam().record);
    ASSERT_NE(event, nullptr);
    // The opening fills the menu that menuItem() then searches; the returned list serves the
    // failure messages and the checks of both ends.
    const QStringList menu = openMenu(event);
    for (const QString& text : GetParam().offered)
        EXPECT_TRUE(menuItem(event, text)) << text.toStdString() << " missing in " << menu.join(" | ").toStdString();
    for (const QString& text : GetParam().withheld)
        EXPECT_FALSE(menuItem(event, text)) << text.toStdString() << " offered in " << menu.join(" | ").toStdString();
    // The title and the custom entry frame the menu whatever the drive can do, so these two checks
    // hold for each case.
    EXPECT_EQ(menu.first(), "Change action");
    EXPECT_EQ(menu.last(), "Custom...");
}

// A drive of the encrypted family with one user set up, for the tests that need the lock options
// to make sense.
service::DriveRecord encrypted(const std::string& deviceId, int disk)
{
    service::DriveRecord record = service::makeDrive(DriveFamily::Encrypted, deviceId, disk);
    record.users = { { 1, "alice", "Alice-Pass-1", true } };
    return record;
}

// The standard drive can be mounted but not locked. On the encrypted one locking takes the place
// of mounting, and the encryption page appears. The enterprise drive keeps mounting and adds
// alerts and emails.
INSTANTIATE_TEST_SUITE_P(Capabilities, ShortcutMenuTest, testing::Values(
    CapabilityCase { "WithoutEncryption", service::makeDrive(DriveFamily::Standard, "11", 3),
        { "Mount / Unmount device", "Show device info" },
        { "Lock / Unlock device", "Show device encryption", "Show device alerts", "Show device emails" } },
    CapabilityCase { "SecurityOn", encrypted("12", 4),
        { "Lock / Unlock device", "Show device encryption" },
        { "Mount / Unmount device", "Show device alerts", "Show device emails" } },
    CapabilityCase { "Alerts", service::makeDrive(DriveFamily::Enterprise, "13", 5),
        { "Show device alerts", "Show device emails", "Mount / Unmount device" },
        { "Lock / Unlock device", "Show device encryption" } }),
    [](const testing::TestParamInfo<CapabilityCase>& info) { return std::string(info.param.name); });

TEST_F(ShortcutPanelTest, TheMenuListsTheLaunchersActionsWithTheirTags)
{
    EventViewController* event = clickView(service::makeDrive(DriveFamily::Standard, "14", 3));
    ASSERT_NE(event, nullptr);
    // Tags count separately on each level: 0 stands on the action and again on its option "Open
    // 'Zerva Drivestead'". That option is listed last, behind the separator, so an item's place in
    // the submenu doesn't tell its tag.
    EXPECT_THAT(openMenu(event), ElementsAre("Change action", "Zerva Drivestead [0]",
        "  Mount / Unmount device [1]", "  Show device info [2]", "  Show device shortcuts [3]",
        "  Show device eco management [4]", "  ---", "  Open 'Zerva Drivestead' [0]", "---", "Custom..."));
    EXPECT_THAT(event->actionList(), ElementsAre(kManagerAction));
    // The list keeps 8 entries although the submenu offers five options to this drive, so code
    // that uses the list can't take its size for the number of menu items.
    EXPECT_EQ(event->actionsOptions().first().size(), 8);
}

TEST_F(ShortcutPanelTest, ChoosingAnOptionByItsTagAssignsItDespiteFilteredOnesBeforeIt)
{
    const service::DriveRecord record = service::makeDrive(DriveFamily::Standard, "15", 3);
    EventViewController* event = clickView(record);
    ASSERT_NE(event, nullptr);
    openMenu(event);
    QAction* info = menuItem(event, "Show device info");
    ASSERT_NE(info, nullptr);
    info->trigger();
    // What is saved is the launcher's own word for the option, "ShowInfo", and not the menu's
    // text. A tag resolved against the wrong list would save a different option here.
    EXPECT_EQ(stored(record.serial), std::make_pair(std::string(kManagerAction), std::string("ShowInfo")));
    EXPECT_THAT(shown(event), ElementsAre("Zerva Drivestead", "Begin job Show device info", testing::_));
    EXPECT_TRUE(event->dropZone()->eventIsSet());
}

TEST_F(ShortcutPanelTest, ReopeningTheMenuRebuildsIt)
{
    EventViewController* event = clickView(service::makeDrive(DriveFamily::Standard, "16", 3));
    ASSERT_NE(event, nullptr);
    const QStringList first = openMenu(event);
    // Opening must clear the menu before filling it; otherwise the second list would hold the
    // items twice and differ from the first.
    EXPECT_EQ(openMenu(event), first);
}

// The sandbox folder is known only when the test runs, so a case gives just what follows it in the
// stored line, closing quote included. For the address, which has no folder, the tail is the whole
// quoted word.
struct DropCase {
    const char* name;
    std::string relativePath;  // under $TMPDIR/drops; empty for the address
    std::string expectedQuotedTail;
    QStringList expectedShown;  // action, option ("%path" stands for the dropped path)
};

class ShortcutDropTest : public ShortcutPanelTest, public testing::WithParamInterface<DropCase> { };

TEST_P(ShortcutDropTest, DroppedPathIsStoredQuotedShownAndOpenedAsOneArgument)
{
    // This name hides the fixture's drop() helper, which is why the call further down goes through
    // "this".
    const DropCase& drop = GetParam();
    const service::DriveRecord record = service::makeDrive(DriveFamily::Standard, "21", 3);
    EventViewController* event = clickView(record);
    ASSERT_NE(event, nullptr);

    const std::string folder = tmpFolder() + "/drops";
    std::string dropped;
    QMimeData* data = nullptr;
    if (drop.relativePath.empty()) {
        dropped = "https://example.com/a?b=1&c='$x'";
        data = new QMimeData;
        // The address travels as plain text and not as a URL list, so this case exercises a
        // different kind of drag from the file cases.
        data->setText(QString::fromStdString(dropped));
    } else {
        dropped = folder + "/" + drop.relativePath;
        // An application is a folder with an Info.plist inside, so the dropped path itself becomes
        // a directory here; the other cases drop a regular file.
        if (drop.relativePath.ends_with(".app"))
            testing_support::writeFile(dropped + "/Contents/Info.plist", "<plist version=\"1.0\"><dict/></plist>\n");
        else
            testing_support::writeFile(dropped, "some text\n");
        data = fileDrag(dropped);
    }
    // Keeps the data alive for the enter and the drop event, neither of which owns it, and frees
    // it if the assertion below ends the test.
    std::unique_ptr<QMimeData> owner(data);
    ASSERT_TRUE(this->drop(event->dropZone(), data));

    // Opens the quote that the case's tail closes: for "notes.txt" the whole line is xdg-open
    // '<tmp>/drops/notes.txt'. The folder is put in as it is, so its own path mustn't contain a
    // single quote.
    const std::string prefix = drop.relativePath.empty() ? "" : "'" + folder + "/";
    EXPECT_EQ(stored(record.serial), std::make_pair(std::string(EventViewController::kCustomActionId),
        "xdg-open " + prefix + drop.expectedQuotedTail));
    QStringList expected = drop.expectedShown;
    expected.replaceInStrings("%path", QString::fromStdString(dropped));
    // Leaves the icon path out, as the cases name only the action and the option.
    EXPECT_EQ(shown(event).mid(0, 2), expected);
    EXPECT_TRUE(event->dropZone()->eventIsSet());

    event->testExecute();
    // One recorded word equal to the raw path shows that the shell undid the quoting exactly once
    // and neither split nor expanded anything. The record is read without waiting, so the opener
    // has to be done when testExecute() returns.
    EXPECT_THAT(openedArguments(), ElementsAre(dropped));
}

// Inside single quotes the shell takes everything literally except the single quote, which is
// written as '\'' (close, escaped quote, open again). So it's becomes it'\''s, while $HOME and the
// backticks stay as they are. The address ends in a quote of its own, hence the tail '\''' with
// the closing quote last.
INSTANTIATE_TEST_SUITE_P(Drops, ShortcutDropTest, testing::Values(
    DropCase { "Application", "Editor.app", "Editor.app'", { "Editor", "Open" } },
    DropCase { "Document", "notes.txt", "notes.txt'", { "notes", "Open 'texteditor'" } },
    DropCase { "QuoteBlankDollar", "it's a $HOME `x`.txt", "it'\\''s a $HOME `x`.txt'", { "it's a $HOME `x`", "Open 'texteditor'" } },
    DropCase { "Address", "", "'https://example.com/a?b=1&c='\\''$x'\\'''", { "%path", "Open URL with the web browser" } }),
    [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST_F(ShortcutPanelTest, AFileNoApplicationOpensIsRefused)
{
    EventViewController* event = clickView(service::makeDrive(DriveFamily::Standard, "22", 3));
    ASSERT_NE(event, nullptr);
    const std::string file = tmpFolder() + "/drops/blob.unknownkind";
    // Bytes that aren't text under an unknown extension keep the file from counting as plain text,
    // the one type the xdg-mime script names an application for.
    testing_support::writeFile(file, std::string("\x01\x02\x03", 3));
    std::unique_ptr<QMimeData> data(fileDrag(file));
    EXPECT_FALSE(drop(event->dropZone(), data.get()));
    // A refused drop must leave the event unassigned and not save a line that opens nothing.
    EXPECT_EQ(stored(serialOf("22")).first, "");
}

TEST_F(ShortcutPanelTest, AnOlderOpenLineStillReadsBack)
{
    const service::DriveRecord record = service::makeDrive(DriveFamily::Standard, "23", 3);
    const std::string file = tmpFolder() + "/drops/old 'one'.txt";
    testing_support::writeFile(file, "text\n");
    // Saved before the view exists, so the view meets the line on its first read. It starts with
    // "open" and not "xdg-open" but has to give the same display, and the quotes and the blank in
    // the name make sure that the quoting is undone as well.
    ASSERT_TRUE(LauncherSetEventAction(record.serial, kClick, EventViewController::kCustomActionId,
        "open " + CustomActionCommand::quotedShellWord(QString::fromStdString(file)).toStdString()));
    EventViewController* event = clickView(record);
    ASSERT_NE(event, nullptr);
    EXPECT_THAT(shown(event), ElementsAre("old 'one'", "Open 'texteditor'", QString::fromStdString(file)));
}

TEST_F(ShortcutPanelTest, TheOpenPanelAssignsTheChosenFile)
{
    const service::DriveRecord record = service::makeDrive(DriveFamily::Standard, "24", 3);
    EventViewController* event = clickView(record);
    ASSERT_NE(event, nullptr);
    const std::string file = tmpFolder() + "/drops/chosen.txt";
    testing_support::writeFile(file, "text\n");
    openMenu(event);
    // The trigger has to return while the panel is still open, or the test could never reach the
    // lines that fill it in.
    menuItem(event, "Custom...")->trigger();
    QFileDialog* panel = event->openPanel();
    ASSERT_NE(panel, nullptr);
    // Window modality blocks the main window alone and not the rest of the manager.
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    panel->selectFile(QString::fromStdString(file));
    // QFileDialog makes accept() protected while it is public in QDialog, so the call goes through
    // the base class. It is virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept();
    EXPECT_EQ(stored(record.serial).second, "xdg-open '" + file + "'");
    EXPECT_THAT(shown(event), ElementsAre("chosen", "Open 'texteditor'", QString::fromStdString(file)));
}

TEST_F(ShortcutPanelTest, TheOpenPanelAssignsAChosenFolderOrApplicationBundle)
{
    const service::DriveRecord record = service::makeDrive(DriveFamily::Standard, "25", 3);
    EventViewController* event = clickView(record);
    ASSERT_NE(event, nullptr);
    const std::string folder = tmpFolder() + "/drops/Chosen Folder";
    const std::string bundle = tmpFolder() + "/drops/Tool.app";
    testing_support::writeFile(folder + "/inside.txt", "text\n");
    testing_support::writeFile(bundle + "/Contents/Info.plist", "<plist/>\n");
    // Both paths are directories on disk, the second one an application bundle; the view has to
    // store either as a path to open.
    for (const std::string& chosen : { folder, bundle }) {
        SCOPED_TRACE(chosen);
        openMenu(event);
        menuItem(event, "Custom...")->trigger();
        QFileDialog* panel = event->openPanel();
        ASSERT_NE(panel, nullptr);
        panel->selectFile(QString::fromStdString(chosen));
        static_cast<QDialog*>(panel)->accept();
        // Depending on its mode, a file dialog steps into a chosen folder instead of accepting it,
        // so the result is checked too. It can still be read here because the panel isn't gone the
        // moment it is accepted.
        EXPECT_EQ(panel->result(), QDialog::Accepted);
        EXPECT_EQ(stored(record.serial).second, "xdg-open '" + chosen + "'");
        // Waits until the view has let go of this panel; otherwise the next round could pick up
        // the old panel instead of a new one.
        ASSERT_TRUE(testing_support::waitFor([&] { return event->openPanel() == nullptr; }));
    }
}

TEST_F(ShortcutPanelTest, TwoEventsTwoViewsClickFirstSixteenApart)
{
    ShortcutPanelController* panel = showPanelTab(service::makeDrive(DriveFamily::Standard, "31", 3));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->eventsControllers().size(), 2);
    const QWidget* first = panel->eventsControllers()[0]->view();
    const QWidget* second = panel->eventsControllers()[1]->view();
    EXPECT_EQ(first->geometry(), QRect(0, 0, panel->eventsView()->width(), 77));
    // The second row starts at 93: the first one's height of 77 and a gap of 16.
    EXPECT_EQ(second->geometry(), QRect(0, 77 + 16, panel->eventsView()->width(), 77));
    EXPECT_EQ(first->findChild<QLabel*>("eventNameLabel")->text(), "Button click:");
    EXPECT_EQ(second->findChild<QLabel*>("eventNameLabel")->text(), "Button long click:");
    panel->displayContents();
    // Showing the contents again must replace the rows and not add two more. The count is taken at
    // once, so the old rows have to be out of the view by the time displayContents() returns.
    EXPECT_EQ(panel->eventsView()->findChildren<QLabel*>("eventNameLabel").size(), 2);
}

TEST_F(ShortcutPanelTest, WithoutEventsTheEventsViewKeepsTheScrollHeight)
{
    service::DriveRecord record = service::makeDrive(DriveFamily::Standard, "32", 3);
    // With no events there are no rows to give the view a height, so it takes the height of the
    // scroll area.
    record.events = {};
    ShortcutPanelController* panel = showPanel(record);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->eventsControllers().isEmpty());
    EXPECT_EQ(panel->eventsView()->height(), panel->scroll()->height());
}

TEST_F(ShortcutPanelTest, TryingOutPassesTheDiskNumber)
{
    const service::DriveRecord record = service::makeDrive(DriveFamily::Standard, "33", 12);
    EventViewController* event = clickView(record);
    ASSERT_NE(event, nullptr);
    // The disk name may arrive after the drive is published. Clicking earlier could hand the
    // launcher an empty or wrong number.
    ASSERT_TRUE(testing_support::waitFor([&] { return event->mDevice()->BSDName() == "disk12"; }));
    // Switched only now, so the calls made while the panel was built stay out of the record and
    // the list below holds the click's call alone. "disk12" reaches the launcher as the bare
    // number "12".
    useRecordingLauncher();
    event->view()->findChild<QPushButton*>("testButton")->click();
    EXPECT_THAT(launcher_fixture::launcherCalls(),
        ElementsAre(ElementsAre("ExecuteForEvent", record.serial, kClick, "encryptionNotNeeded", "12", "")));
}

TEST_F(ShortcutPanelTest, ClearingReadsBackUnassigned)
{
    const service::DriveRecord record = service::makeDrive(DriveFamily::Standard, "34", 3);
    ASSERT_TRUE(LauncherSetEventAction(record.serial, kClick, kManagerAction, "ShowInfo"));
    EventViewController* event = clickView(record);
    ASSERT_NE(event, nullptr);
    // Makes sure there is an assignment to clear; without it the checks after the click would hold
    // even if the button did nothing.
    ASSERT_EQ(event->currentEvent()->mActionId(), kManagerAction);
    ASSERT_TRUE(event->dropZone()->eventIsSet());
    event->view()->findChild<QPushButton*>("noneButton")->click();
    EXPECT_EQ(stored(record.serial), std::make_pair(std::string(), std::string()));
    // isNull() is stricter than isEmpty(): an empty but non-null string would fail here, so
    // clearing has to bring back the same state as an event that was never assigned.
    EXPECT_TRUE(event->currentEvent()->mActionId().isNull());
    EXPECT_TRUE(event->currentEvent()->mAction().isNull());
    EXPECT_FALSE(event->dropZone()->eventIsSet());
    EXPECT_EQ(event->dropZone()->gradientEndColor(), QColor::fromRgbF(0.75, 0.75, 0.75, 1));
}

TEST_F(ShortcutPanelTest, TheLockSwitchRunThroughTheLauncherReachesTheStatusItem)
{
    // Listening starts before anything can be sent, so an event that comes early isn't missed.
    listenAsStatusItem();
    const service::DriveRecord record = encrypted("35", 3);
    EventViewController* event = clickView(record);
    ASSERT_NE(event, nullptr);
    event->view()->findChild<QPushButton*>("switchLockButton")->click();
    // The stored line names the tool through the manager's link in the applications folder and not
    // through the bundle the link leads to, so bundledSwitchLockTool() wouldn't match here.
    const std::string tool = platform::systemPath("/Applications/Zerva Drivestead.app")
        + "/Contents/Resources/Actions/LockFeatures/zerva_ea_action_switchlock";
    EXPECT_EQ(stored(record.serial).second, "'" + tool + "' '" + record.serial + "'");
    EXPECT_EQ(event->currentEvent()->mAction(), "Lock switch");
    event->testExecute();
    // Picks out the lock events, since the status item may be sent others as well while the
    // manager runs.
    const auto lockEvents = [this] {
        QList<platform::AppleEvent> found;
        for (const platform::AppleEvent& received : statusItemEvents) {
            if (received.eventId == "XRlk")
                found << received;
        }
        return found;
    };
    // The event comes from another program, so it can arrive after testExecute() has returned.
    ASSERT_TRUE(testing_support::waitFor([&] { return !lockEvents().isEmpty(); }));
    const platform::AppleEvent expected { "XRsi", "XRlk", { { "XRsn", record.serial } } };
    // Comparing the whole list also checks that the switch was reported once and for this drive's
    // serial.
    EXPECT_EQ(lockEvents(), QList<platform::AppleEvent> { expected });
}

TEST_F(ShortcutPanelTest, NoLauncherAnswerShowsUnassignedAndOnlyTheTitleItem)
{
    const service::DriveRecord record = service::makeDrive(DriveFamily::Standard, "36", 3);
    ASSERT_TRUE(LauncherSetEventAction(record.serial, kClick, kManagerAction, ""));
    // The assignment was saved through the real launcher a line earlier, so the event reads as
    // unassigned because this launcher gives no answer and not because nothing is stored.
    useRecordingLauncher();
    EventViewController* event = clickView(record);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(event->currentEvent()->mActionId().isNull());
    // Without a list of actions even "Custom..." is missing, so code that looks for it here gets
    // null from menuItem().
    EXPECT_THAT(openMenu(event), ElementsAre("Change action"));
    // Clearing has to cope with the missing answer too and leave the drop zone unset.
    event->setNone();
    EXPECT_FALSE(event->dropZone()->eventIsSet());
}

TEST_F(ShortcutPanelTest, AnOptionBeyondTheHundredthIsLeftOut)
{
    EventViewController* event = clickView(service::makeDrive(DriveFamily::Standard, "38", 3));
    ASSERT_NE(event, nullptr);
    // A launcher whose one action offers 102 options.
    const std::string launcher = tmpFolder() + "/bin/many-options-launcher";
    testing_support::writeFile(launcher, "#!/bin/sh\ncase \"$1\" in\n"
        "GetActionsList) echo many.options; echo com.Zerva.EventsActions.CustomAction ;;\n"
        "GetActionOptions) echo '*OK*'; i=0; while [ $i -lt 102 ]; do echo \"option$i\"; i=$((i+1)); done ;;\n"
        "GetActionDetails) printf '*OK*\\nMany\\n\\nfalse\\n' ;;\nesac\n", 0755);
    // The view already exists, so the new launcher takes effect only because opening the menu asks
    // for the actions again.
    launcher_fixture::storeLauncherPath(launcher);
    const QStringList menu = openMenu(event);
    // The script lists two actions, but the custom one gets no option list of its own.
    ASSERT_EQ(event->actionsOptions().size(), 1);
    EXPECT_EQ(event->actionsOptions().first().size(), 100);
    // The limit is 100 options with tags 0 to 99, so of the 102 offered here option99 is the last
    // to appear, and option100 and option101 are dropped.
    EXPECT_TRUE(menu.contains("  option99 [99]"));
    EXPECT_FALSE(menu.contains("  option100 [100]"));
    EXPECT_FALSE(menuItem(event, "option100"));
}

TEST_F(ShortcutPanelTest, TheCheckBoxFollowsAndSwitchesTheButton)
{
    ShortcutPanelController* panel = showPanel(service::makeDrive(DriveFamily::Standard, "37", 3));
    ASSERT_NE(panel, nullptr);
    DeviceControllerKZR* drive = controller("37");
    // The button's state comes from the service, so the check box can't be judged before it has
    // arrived.
    ASSERT_TRUE(testing_support::waitFor([&] { return drive->isButtonEnabled(); }));
    EXPECT_TRUE(panel->buttonCheckBox()->isChecked());
    panel->buttonCheckBox()->click();
    // The controller takes the new state at once, while the command reaches the service later and
    // needs the wait that follows.
    EXPECT_FALSE(drive->isButtonEnabled());
    ASSERT_TRUE(testing_support::waitFor([&] { return !commandArguments("37", "Command_SetDeviceButtonState").empty(); }));
    EXPECT_THAT(commandArguments("37", "Command_SetDeviceButtonState"), Contains("no"));
    // The other direction: a change made on the controller must show in the check box without a
    // click and without waiting.
    drive->setIsButtonEnabled(true);
    EXPECT_TRUE(panel->buttonCheckBox()->isChecked());
}

// The two sizes of the main window every row of the panel must fit: the size it opens at and
// the smallest it can be made.
enum class WindowSize { Default, Minimum };

const char* nameOf(WindowSize size)
{
    return size == WindowSize::Default ? "Default" : "Minimum";
}

// GoogleTest finds this function by the parameter's type, so it has to stay in the same namespace
// as WindowSize. Failure messages then show the name instead of a bare value.
void PrintTo(WindowSize size, std::ostream* out)
{
    *out << nameOf(size);
}

class ShortcutRowsFitTest : public ShortcutPanelTest, public testing::WithParamInterface<WindowSize> {
protected:
    // Resizes the main window; answers whether it took the size. The layouts then settle: each
    // row as wide as the viewport and its labels as large as their text (bounded in time: a row
    // that never gets there shows in the checks that follow).
    static bool resizeWindow(QMainWindow* main, QSize size, const ShortcutPanelController* panel)
    {
        main->resize(size);
        // A window may be refused the size, for example if it is below its minimum; measuring rows
        // at some other size would prove nothing, so the caller stops on false.
        if (!testing_support::waitFor([&] { return main->size() == size; }))
            return false;
        static_cast<void>(testing_support::waitFor([&] {
            for (const EventViewController* event : panel->eventsControllers()) {
                const QWidget* row = event->view();
                const QList<QLabel*> labels = row->findChildren<QLabel*>();
                if (row->width() != panel->scroll()->viewport()->width() || !std::all_of(labels.begin(), labels.end(), showsWholeText))
                    return false;
            }
            return true;
        }));
        return true;
    }

    // Whether the label's text fits it: wrapped within its height, or on its one line.
    static bool showsWholeText(const QLabel* label)
    {
        // A wrapped label needs a height that depends on its present width, so it is asked for
        // that. An elided label already holds the shortened text and counts as whole here;
        // expectRowFits() checks its tool tip for the rest.
        if (label->wordWrap())
            return label->height() >= label->heightForWidth(label->width());
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    }

    // The row's widgets as they show: visible, without its popups (the action menu).
    static QList<QWidget*> shownParts(QWidget* row)
    {
        QList<QWidget*> parts;
        for (QWidget* part : row->findChildren<QWidget*>()) {
            // isVisibleTo() looks at hiding between the part and the row, so the answer doesn't
            // depend on whether the main window is on screen.
            if (!part->isWindow() && part->isVisibleTo(row))
                parts << part;
        }
        return parts;
    }

    // The ancestor must really be above the widget in the parent chain, as mapTo() requires.
    static QRect rectIn(const QWidget* widget, const QWidget* ancestor)
    {
        return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
    }

    // Names a widget in failure messages, by its class if it has no object name. Inside this class
    // it hides the function of the same name for window sizes.
    static std::string nameOf(const QWidget* widget)
    {
        return widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName().toStdString();
    }

    // Within the viewport's width and the row, no part over another, every text whole (or elided
    // with the whole as its tool tip), the icon and four buttons at their full size.
    static void expectRowFits(const EventViewController* event, const QWidget* viewport)
    {
        QWidget* row = event->view();
        SCOPED_TRACE(row->findChild<QLabel*>("eventNameLabel")->text().toStdString());
        const QRect inViewport = rectIn(row, viewport);
        EXPECT_GE(inViewport.left(), 0);
        // QRect::right() is the last column inside the rectangle, so a row that fills a viewport
        // 500 wide ends at 499.
        EXPECT_LE(inViewport.right(), viewport->width() - 1);
        const QList<QWidget*> parts = shownParts(row);
        for (QWidget* part : parts) {
            const QRect rect = rectIn(part, row);
            EXPECT_TRUE(row->rect().contains(rect)) << nameOf(part) << " leaves the row";
            for (QWidget* other : parts) {
                // A widget lies within its parent by nature, so pairs where one contains the other
                // are skipped; the list holds nested parts because findChildren() searches all
                // levels.
                if (other != part && !part->isAncestorOf(other) && !other->isAncestorOf(part)) {
                    EXPECT_FALSE(rect.intersects(rectIn(other, row))) << nameOf(part) << " over " << nameOf(other);
                }
            }
            if (auto* label = qobject_cast<QLabel*>(part)) {
                EXPECT_TRUE(showsWholeText(label)) << nameOf(label) << " cut: " << label->text().toStdString();
            }
            if (auto* button = qobject_cast<QAbstractButton*>(part)) {
                // Below its minimum size hint a button no longer has room for its text, even if it
                // still lies inside the row.
                EXPECT_GE(button->width(), button->minimumSizeHint().width()) << nameOf(button) << " squeezed";
                EXPECT_GE(button->height(), button->minimumSizeHint().height()) << nameOf(button) << " squeezed";
            }
        }
        const QString action = event->currentEvent()->mAction();
        const auto* actionLabel = row->findChild<QLabel*>("actionLabel");
        EXPECT_TRUE(actionLabel->text() == action || actionLabel->toolTip() == action)
            << actionLabel->text().toStdString() << " for " << action.toStdString();
        const QWidget* icon = event->dropZone();
        EXPECT_TRUE(parts.contains(icon));
        EXPECT_EQ(icon->size(), QSize(64, 64));
        int buttons = 0;
        for (const char* name : { "changeAction", "noneButton", "switchLockButton", "testButton" })
            buttons += parts.contains(row->findChild<QAbstractButton*>(name)) ? 1 : 0;
        EXPECT_EQ(buttons, 4);
    }
};

TEST_P(ShortcutRowsFitTest, EveryRowShowsItsIconWholeTextAndButtonsInsideTheViewport)
{
    ShortcutPanelController* panel = showPanelTab(service::makeDrive(DriveFamily::Standard, "41", 3));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->eventsControllers().size(), 2);
    QMainWindow* main = window()->mainWindow();
    // Read before the long texts go in and before any resizing, so it is the size the window
    // really opens at.
    const QSize opened = main->size();

    // Underscores in place of blanks leave no easy spot to break the line, which makes this name
    // the hard case for the label's width.
    const std::string longNamed = tmpFolder() + "/drops/Quarterly_summary_of_every_drive_in_the_studio_with_all_the_notes_2026.txt";
    testing_support::writeFile(longNamed, "text\n");
    // The home folder isn't something the xdg-mime script names an application for, so this row
    // gets the two-line warning, while the other one gets the long name. Together they strain the
    // height and the width of the rows.
    panel->eventsControllers()[0]->dropDidEndWithPath(QDir::homePath());
    panel->eventsControllers()[1]->dropDidEndWithPath(QString::fromStdString(longNamed));
    ASSERT_EQ(panel->eventsControllers()[0]->currentEvent()->mOption(),
        "This file doesn't look openable.\nThis shortcut probably won't work.");

    // The new texts can change how small the window may get. Activating the layout brings
    // minimumSize() up to date now and not at some later event.
    main->layout()->activate();
    const QSize size = GetParam() == WindowSize::Default ? opened : main->minimumSize();
    ASSERT_TRUE(resizeWindow(main, size, panel));

    const QWidget* viewport = panel->scroll()->viewport();
    EXPECT_FALSE(panel->scroll()->horizontalScrollBar()->isVisible());
    EXPECT_LE(panel->eventsView()->width(), viewport->width());
    for (const EventViewController* event : panel->eventsControllers())
        expectRowFits(event, viewport);
    const QWidget* click = panel->eventsControllers()[0]->view();
    const QWidget* longClick = panel->eventsControllers()[1]->view();
    // bottom() is the last line inside the row, hence the added 1. The check measures from the
    // first row's real height and not from a fixed 77, because wrapped text can make the row
    // taller.
    EXPECT_GE(longClick->y(), click->geometry().bottom() + 1 + ShortcutPanelController::kEventViewSpacing);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, ShortcutRowsFitTest, testing::Values(WindowSize::Default, WindowSize::Minimum),
    [](const testing::TestParamInfo<WindowSize>& info) { return std::string(nameOf(info.param)); });

}  // namespace
