// The device controller: the type table, the four flags and their setter rule.

#include "Controllers/DeviceController.h"
#include "InProcessService.h"
#include "Models/Device.h"
#include "Models/Kyroentreprise.h"
#include "Models/Kyrostandard.h"
#include "Models/USB3Entreprise.h"
#include "Models/USB3WithButton.h"
#include "Models/USB3combo.h"
#include "Models/USB3comboButton.h"
#include "Models/USB3standard.h"
#include "Models/ZintarFusion.h"
#include "StderrCapture.h"
#include "dispatcher/DispatcherRoot.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Checks a device controller on its own: which type strings give it a device and of which class,
// how its flags start, when its setters announce, log or send something, and what goes away with
// it. Most tests need no service and look only at the controller and its signals; the button test
// plays a service to see the commands that arrive. A device's forwarder is registered by name in
// the process-wide DispatcherRoot, so the fixture destroys that root after each test and the next
// one starts without leftover names.
class DeviceControllerTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, so controllers and services local to the body are
    // already gone when the root is destroyed.
    void TearDown() override { DispatcherRoot::destroy(); }
};

// Counts how often part occurs in text, overlapping hits included. part should not be empty, since
// an empty text is found at every position.
int count(const std::string& text, const std::string& part)
{
    int found = 0;
    // The search resumes one character after the last hit, not after its end: "aa" in "aaa" is
    // found at 0 and at 1, which makes 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

}  // namespace

// Builds one controller per type string and checks the device it creates, or that it creates none.
TEST_F(DeviceControllerTest, TypeStringsSelectTheirFamily)
{
    struct Case {
        const char* type;
        const char* family;  // null: no device
        bool nameIsEditable;
    };
    // The match is on the whole string and on its case: "Usb3Device" is also the beginning of
    // "Usb3DeviceWithButton" but selects another class, and "usb3device" selects nothing.
    const Case cases[] = {
        { "kyroStandard", "Kyrostandard", true },
        { "kyroEntreprise", "Kyroentreprise", true },
        { "zintarFusion", "ZintarFusion", false },
        { "Usb3DeviceWithButton", "USB3WithButton", true },
        { "Usb3Device", "USB3standard", false },
        { "Usb3ComboDevice", "USB3combo", true },
        { "Usb3ComboDeviceWithButton", "USB3comboButton", true },
        { "Usb3Entreprise", "USB3Entreprise", true },
        { "usb3device", nullptr, false },
        { "USB3DEVICEWITHBUTTON", nullptr, false },
        { "KyroStandard", nullptr, false },
        { "", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DeviceController controller(QString::fromUtf8(c.type), QStringLiteral("7"));
        // A case without a family ends here, because the checks below dereference the device.
        if (!c.family) {
            EXPECT_EQ(controller.mDevice(), nullptr);
            continue;
        }
        ASSERT_NE(controller.mDevice(), nullptr);
        // metaObject() is virtual, so this names the class that was really created although
        // mDevice() returns a plain Device pointer.
        EXPECT_STREQ(controller.mDevice()->metaObject()->className(), c.family);
        EXPECT_EQ(controller.mDevice()->nameIsEditable(), c.nameIsEditable);
        EXPECT_EQ(controller.mDevice()->mDeviceController(), &controller);
        EXPECT_EQ(controller.deviceId(), QStringLiteral("7"));
        // Only this type has a locked state and an encryption text from the start; for the other
        // families both are invalid variants.
        if (QByteArray(c.type) == "kyroEntreprise") {
            // The encrypted family starts "Disabled", its security off until its users are read.
            EXPECT_EQ(controller.mDevice()->lockedState().toString(), QStringLiteral("Disabled"));
            EXPECT_EQ(controller.mDevice()->encryptionString().toString(), QStringLiteral("Capable but disabled"));
        } else {
            EXPECT_FALSE(controller.mDevice()->lockedState().isValid());
            EXPECT_FALSE(controller.mDevice()->encryptionString().isValid());
        }
        // Holds for the encrypted family as well: being capable of encryption does not count as
        // having security enabled.
        EXPECT_FALSE(controller.mDevice()->securityIsEnabled());
    }
    // The class name alone does not show the inheritance. The casts prove that the button variant
    // is not a subclass of USB3standard, so code that casts to USB3standard will not catch it.
    DeviceController withButton(QStringLiteral("Usb3DeviceWithButton"), QStringLiteral("1"));
    EXPECT_NE(qobject_cast<USB3WithButton*>(withButton.mDevice()), nullptr);
    EXPECT_EQ(qobject_cast<USB3standard*>(withButton.mDevice()), nullptr);
}

TEST_F(DeviceControllerTest, FreshControllerFlags)
{
    DeviceController controller(QStringLiteral("kyroStandard"), QStringLiteral("1"));
    EXPECT_FALSE(controller.isAvailable());
    EXPECT_TRUE(controller.isButtonEnabled());
    EXPECT_FALSE(controller.isBuzzerEnabled());
    EXPECT_FALSE(controller.isBuzzerSupported());
    // The forwarder's name is the device id followed by "_client"; the service sends its replies
    // to that name.
    EXPECT_EQ(controller.mDevice()->forwarderName(), QStringLiteral("1_client"));
}

// Both controllers are alive at once, so a second "1_client" would clash in the root; the later
// one gets the suffix "_2".
TEST_F(DeviceControllerTest, ForwarderNamesOfTwoDrivesWithOneIdDiffer)
{
    DeviceController first(QStringLiteral("kyroStandard"), QStringLiteral("1"));
    DeviceController second(QStringLiteral("kyroStandard"), QStringLiteral("1"));
    EXPECT_EQ(first.mDevice()->forwarderName(), QStringLiteral("1_client"));
    EXPECT_EQ(second.mDevice()->forwarderName(), QStringLiteral("1_client_2"));
}

TEST_F(DeviceControllerTest, WithoutDeviceTheFlagsStayAndTheIdIsEmpty)
{
    // No family has this type, so mDevice() is null during the whole test.
    DeviceController controller(QStringLiteral("floppy"), QStringLiteral("1"));
    QSignalSpy available(&controller, &DeviceController::isAvailableChanged);
    QSignalSpy button(&controller, &DeviceController::isButtonEnabledChanged);
    // Each setter gets the opposite of the flag's starting value, so a call that took effect would
    // show in the getters below.
    controller.setIsAvailable(true);
    controller.setIsButtonEnabled(false);
    controller.setIsBuzzerSupported(true);
    controller.setIsBuzzerEnabled(true);
    EXPECT_FALSE(controller.isAvailable());
    EXPECT_TRUE(controller.isButtonEnabled());
    EXPECT_FALSE(controller.isBuzzerSupported());
    EXPECT_FALSE(controller.isBuzzerEnabled());
    EXPECT_EQ(available.count(), 0);
    EXPECT_EQ(button.count(), 0);
    // The id passed to the constructor is not kept by the controller itself; it is read through
    // the device.
    EXPECT_EQ(controller.deviceId(), QStringLiteral(""));
    EXPECT_TRUE(controller.device_model().isNull());
}

// The setters announce each call, not each change, so an observer has to compare the old and new
// value itself.
TEST_F(DeviceControllerTest, ObserversHearEverySetterCallWithOldAndNewValue)
{
    DeviceController controller(QStringLiteral("Usb3ComboDeviceWithButton"), QStringLiteral("1"));
    using Setter = void (DeviceController::*)(bool);
    using Signal = void (DeviceController::*)(bool, bool);
    // The button flag is not in this table; its setter also sends a command and has its own test
    // below.
    const std::pair<Setter, Signal> flags[] = {
        { &DeviceController::setIsBuzzerEnabled, &DeviceController::isBuzzerEnabledChanged },
        { &DeviceController::setIsBuzzerSupported, &DeviceController::isBuzzerSupportedChanged },
        { &DeviceController::setIsAvailable, &DeviceController::isAvailableChanged },
    };
    for (const auto& [setter, signal] : flags) {
        // A new spy per flag starts its count at zero and hears only that flag's signal.
        QSignalSpy spy(&controller, signal);
        (controller.*setter)(true);
        (controller.*setter)(true);
        (controller.*setter)(false);
        // Must be an ASSERT, since the next lines index three entries. The calls true, true, false
        // on a flag that starts false give the pairs false/true, true/true and true/false.
        ASSERT_EQ(spy.count(), 3);
        EXPECT_EQ(spy[0], (QVariantList { false, true }));
        EXPECT_EQ(spy[1], (QVariantList { true, true }));
        EXPECT_EQ(spy[2], (QVariantList { true, false }));
    }
}

TEST_F(DeviceControllerTest, AvailabilityLogsOnlyChanges)
{
    DeviceController controller(QStringLiteral("kyroStandard"), QStringLiteral("1"));
    // Created after the controller, so nothing written during construction is counted.
    StderrCapture log;
    // The flag is already false, so this call writes nothing even though it emits its signal.
    controller.setIsAvailable(false);
    EXPECT_EQ(count(log.text(), "DEVICE AVAILABILITY CHANGED"), 0);
    controller.setIsAvailable(true);
    EXPECT_EQ(count(log.text(), "########### DEVICE AVAILABILITY CHANGED ############"), 1);
    // The captured text accumulates: a count that is still 1 means the repeated true added no
    // line.
    controller.setIsAvailable(true);
    EXPECT_EQ(count(log.text(), "DEVICE AVAILABILITY CHANGED"), 1);
}

TEST_F(DeviceControllerTest, SwitchingTheButtonOffSendsNoOnce)
{
    InProcessService service;
    // The service has to listen under the device id before the controller sends its first command
    // to it.
    service.listen("1");
    DeviceController controller(QStringLiteral("kyroStandard"), QStringLiteral("1"));
    controller.setIsButtonEnabled(false);
    // The repeated call must not send a second command.
    controller.setIsButtonEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return service.count("1", "Command_SetDeviceButtonState") == 1; }));
    // Gives a second command time to arrive. Without it the count below could still be 1 only
    // because the check came too early.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(service.count("1", "Command_SetDeviceButtonState"), 1);
    EXPECT_EQ(service.receivedBy("1", "Command_SetDeviceButtonState")[0]->arguments, QStringList { "no" });
    controller.setIsButtonEnabled(true);
    // The received commands accumulate, so "yes" is the second one and is read at index 1.
    ASSERT_TRUE(waitUntil([&] { return service.count("1", "Command_SetDeviceButtonState") == 2; }));
    EXPECT_EQ(service.receivedBy("1", "Command_SetDeviceButtonState")[1]->arguments, QStringList { "yes" });
}

TEST_F(DeviceControllerTest, DestroyingTheControllerTakesTheForwarderOutOfTheRoot)
{
    // Held on the heap so that the test can destroy it and look at the root afterwards.
    auto controller = std::make_unique<DeviceController>(QStringLiteral("kyroStandard"), QStringLiteral("9"));
    // A QPointer becomes null when its object is deleted, which shows below that the device went
    // with its controller.
    QPointer<Device> device = controller->mDevice();
    // Proves that the name was registered at all; otherwise the final check would pass without any
    // removal.
    ASSERT_NE(DispatcherRoot::getInstance()->findObject("9_client"), nullptr);
    controller.reset();
    EXPECT_TRUE(device.isNull());
    EXPECT_EQ(DispatcherRoot::getInstance()->findObject("9_client"), nullptr);
}
