// DeviceControllerKZR's panel set from feature names, without a service: which panels are made,
// which are shown and in what order, the one security panel, and letting the panels go.

#include "dispatcher/DispatcherRoot.h"
#include "manager/DeviceControllerKZR.h"
#include "manager/PanelIds.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Makes a bare panel for every identifier and remembers each panel's calls.
struct PanelLog {
    // Identifiers in the order the factory was asked for them. It stays empty when a test passes
    // its own factory to make().
    QStringList made;
    // Identifiers in the order their panels were told to end their sheets. Equality with made
    // therefore proves one call for each panel, in creation order.
    QStringList sheetsEnded;
};

class LoggingPanel : public PanelController {
public:
    // The log is kept by reference, so it must outlive the panel. The fixture ensures this by
    // owning the log itself and resetting the controller in TearDown.
    LoggingPanel(DeviceController* controller, const QString& panelId, PanelLog& log)
        : PanelController(controller, panelId), mLog(log) {}
    void endSheets() override { mLog.sheetsEnded << mPanelId(); }

private:
    PanelLog& mLog;
};

QStringList ids(const QList<PanelController*>& panels)
{
    QStringList result;
    for (const PanelController* panel : panels)
        result << panel->mPanelId();
    return result;
}

}  // namespace

class PanelSetRulesTest : public ::testing::Test {
protected:
    // The controller is released before the dispatcher root is destroyed, so it never outlives the
    // root. GoogleTest also runs this after a failed ASSERT, so the next test starts without
    // either.
    void TearDown() override
    {
        controller.reset();
        DispatcherRoot::destroy();
    }

    // Without a factory, each panel is a LoggingPanel noted in log. A second call replaces the
    // controller, which leaves the earlier reference dangling, and log is not cleared, so its
    // entries add up over calls within one test.
    DeviceControllerKZR& make(PanelFactory factory = {})
    {
        if (!factory) {
            factory = [this](const QString& panelId, DeviceControllerKZR* owner) -> std::unique_ptr<PanelController> {
                log.made << panelId;
                return std::make_unique<LoggingPanel>(owner, panelId, log);
            };
        }
        controller = std::make_unique<DeviceControllerKZR>(QStringLiteral("kyroStandard"), QStringLiteral("1"), factory);
        return *controller;
    }

    PanelLog log;
    std::unique_ptr<DeviceControllerKZR> controller;
};

TEST_F(PanelSetRulesTest, FeaturesChooseThePanelsAndTheirOrder)
{
    // shown is the expected tab order, while available also holds panels that were made but are
    // hidden. Both are compared as ordered lists.
    struct Case {
        QStringList features;
        QStringList shown;
        QStringList available;
        const char* why;
    };
    // The security variants in the order they are made, which is after the ordinary panels.
    const QStringList security = { "SecurityDisabledPanel", "SecurityEnabledPanel", "SecurityFormatingPanel" };
    const Case cases[] = {
        { {}, { "InfoPanel", "EcoPanel" }, { "InfoPanel", "EcoPanel" }, "no features" },
        { { "ButtonFeatures", "AlertFeatures" },
          { "InfoPanel", "ShortcutPanel", "EcoPanel", "AlertsPanel", "EmailAlertsPanelID" },
          { "InfoPanel", "ShortcutPanel", "EcoPanel", "AlertsPanel", "EmailAlertsPanelID" }, "button and alerts" },
        { { "LockFeatures", "IdentificationFeatures", "UserFeatures" }, { "InfoPanel", "EcoPanel" },
          QStringList({ "InfoPanel", "EcoPanel" }) + security, "security variants are made hidden" },
        { { "LockFeatures", "UserFeatures" }, { "InfoPanel", "EcoPanel" }, { "InfoPanel", "EcoPanel" },
          "security needs all three features" },
    };
    // Each case needs a new controller, because one that already has its panels ignores later
    // features, as ALaterFeaturesReplyKeepsThePanels shows.
    for (const Case& c : cases) {
        DeviceControllerKZR& drive = make();
        // The spy is attached before the panels are created, so a signal sent while the set is
        // being filled would be counted.
        QSignalSpy changes(&drive, &DeviceControllerKZR::mPanelsToDisplayChanged);
        drive.createPanelsFromFeatures(c.features);
        EXPECT_EQ(ids(drive.mPanelsToDisplay()), c.shown) << c.why;
        EXPECT_EQ(ids(drive.mPanelsAvailable()), c.available) << c.why;
        EXPECT_EQ(changes.count(), 0) << c.why << ": filled without a notice";
        controller.reset();
    }
}

TEST_F(PanelSetRulesTest, ALaterFeaturesReplyKeepsThePanels)
{
    DeviceControllerKZR& drive = make();
    drive.createPanelsFromFeatures({ "ButtonFeatures" });
    const QList<PanelController*> first = drive.mPanelsAvailable();
    drive.createPanelsFromFeatures({ "ButtonFeatures", "AlertFeatures" });
    // Compares pointers, not identifiers: panels made anew under the same names would fail here,
    // and so would added alert panels.
    EXPECT_EQ(drive.mPanelsAvailable(), first);
}

TEST_F(PanelSetRulesTest, OneSecurityPanelAtATimeAlwaysLast)
{
    DeviceControllerKZR& drive = make();
    drive.createPanelsFromFeatures({ "LockFeatures", "IdentificationFeatures", "UserFeatures", "AlertFeatures" });
    QSignalSpy changes(&drive, &DeviceControllerKZR::mPanelsToDisplayChanged);
    drive.setSecurityPanelWithID(PanelIds::kSecurityDisabled);
    drive.setSecurityPanelWithID(PanelIds::kSecurityEnabled);
    EXPECT_EQ(ids(drive.mPanelsToDisplay()),
              QStringList({ "InfoPanel", "EcoPanel", "AlertsPanel", "EmailAlertsPanelID", "SecurityEnabledPanel" }));
    // No panel with this identifier was made from the features above. The call still takes the
    // enabled panel away, which leaves the four ordinary ones.
    drive.setSecurityPanelWithID(PanelIds::kSecurityFendraFirstRegistration);
    EXPECT_EQ(ids(drive.mPanelsToDisplay()), QStringList({ "InfoPanel", "EcoPanel", "AlertsPanel", "EmailAlertsPanelID" }));
    // One notice for each call: none to disabled, disabled to enabled, enabled to none.
    EXPECT_EQ(changes.count(), 3);
    // A hidden panel can still be found by its identifier, while an unknown identifier gives null.
    EXPECT_EQ(drive.getPanelWithId(PanelIds::kSecurityFormating)->mPanelId(), PanelIds::kSecurityFormating);
    EXPECT_EQ(drive.getPanelWithId(QStringLiteral("NoSuchPanel")), nullptr);
}

TEST_F(PanelSetRulesTest, PanelsTheBuildLacksAreLeftOut)
{
    // A factory reports a panel it cannot make by returning null. Here only two identifiers are
    // made, so the shortcut, eco and two of the security panels are missing although the features
    // ask for them.
    DeviceControllerKZR& drive = make([](const QString& panelId, DeviceControllerKZR* owner) -> std::unique_ptr<PanelController> {
        if (panelId == PanelIds::kInfo || panelId == PanelIds::kSecurityEnabled)
            return std::make_unique<PanelController>(owner, panelId);
        return nullptr;
    });
    drive.createPanelsFromFeatures({ "ButtonFeatures", "LockFeatures", "IdentificationFeatures", "UserFeatures" });
    EXPECT_EQ(ids(drive.mPanelsToDisplay()), QStringList({ "InfoPanel" }));
    // There is no disabled variant to show, so the list stays as it was, without an empty entry.
    // The enabled variant, which was made, is then appended after the info panel.
    drive.setSecurityPanelWithID(PanelIds::kSecurityDisabled);
    EXPECT_EQ(ids(drive.mPanelsToDisplay()), QStringList({ "InfoPanel" }));
    drive.setSecurityPanelWithID(PanelIds::kSecurityEnabled);
    EXPECT_EQ(ids(drive.mPanelsToDisplay()), QStringList({ "InfoPanel", "SecurityEnabledPanel" }));
}

TEST_F(PanelSetRulesTest, ReleasingEndsEverySheetAndLeavesNoPanel)
{
    DeviceControllerKZR& drive = make();
    drive.createPanelsFromFeatures({ "ButtonFeatures", "LockFeatures", "IdentificationFeatures", "UserFeatures" });
    drive.setSecurityPanelWithID(PanelIds::kSecurityEnabled);
    QSignalSpy changes(&drive, &DeviceControllerKZR::mPanelsToDisplayChanged);
    drive.releasePanels();
    // Six panels were made: info, shortcut, eco and three security variants. Only four of them are
    // shown, so equality proves that the hidden ones are told to end their sheets too.
    EXPECT_EQ(log.sheetsEnded, log.made);
    EXPECT_TRUE(drive.mPanelsToDisplay().isEmpty());
    EXPECT_TRUE(drive.mPanelsAvailable().isEmpty());
    EXPECT_EQ(changes.count(), 1);
    // Releasing again finds nothing to let go and sends no further notice, so the count stays at
    // 1.
    drive.releasePanels();
    EXPECT_EQ(changes.count(), 1);
}
