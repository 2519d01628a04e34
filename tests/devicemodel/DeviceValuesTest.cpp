// A device's own values: model normalisation, pictures, observation.

#include "Controllers/DeviceController.h"
#include "Models/Device.h"
#include "Models/ProductPictures.h"
#include "dispatcher/DispatcherRoot.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// The controller is built on the first call of device() and lives until TearDown(), so the calls
// within one test reach the same drive and each test starts with a new one.
class DeviceValuesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The controller goes first, so it is destroyed while the dispatcher root still exists.
        controller.reset();
        DispatcherRoot::destroy();
    }
    Device& device()
    {
        if (!controller)
            controller = std::make_unique<DeviceController>(QStringLiteral("kyroStandard"), QStringLiteral("5"));
        // The reference is to the controller's current device and must not be kept past
        // TearDown().
        return *controller->mDevice();
    }
    std::unique_ptr<DeviceController> controller;
};

}  // namespace

TEST_F(DeviceValuesTest, ShortModelNamesAreStoredInFull)
{
    // Each pair is the name given and the name stored. A short name is extended on an exact match:
    // another case or a trailing space, as in "kyro E ", leaves the text as it came.
    const std::pair<const char*, const char*> cases[] = {
        { "kyro E", "kyro Enterprise" }, { "Duvo E", "Duvo Enterprise" }, { "Quavo E", "Quavo Enterprise" },
        { "KYRO E", "KYRO E" },          { "kyro e", "kyro e" },          { "kyro E ", "kyro E " },
        { "Torvane", "Torvane" },
    };
    for (const auto& [given, stored] : cases) {
        device().setModel(QString::fromUtf8(given));
        EXPECT_EQ(device().model(), QString::fromUtf8(stored)) << given;
    }
}

TEST_F(DeviceValuesTest, PictureChoice)
{
    struct Case {
        const char* model;  // null: unset
        const char* name;
        const char* picture;
    };
    // The model decides first and the name is the fallback: Torvane with the name Quavo gives
    // Torvane, while Unknown with "Duvo backup" gives Duvo. A known word inside a path-like model
    // is not enough, so "kyro/../Duvo" ends at deviceNotFound.
    const Case cases[] = {
        { "Torvane", "Quavo", "Torvane" },
        { "kyro Enterprise", "Office", "kyro" },
        { "Unknown", "Duvo backup", "Duvo" },
        { nullptr, "Quavo", "Quavo" },
        { "Unknown", "Office", "deviceNotFound" },
        { nullptr, nullptr, "deviceNotFound" },
        { "kyro/../Duvo", "", "deviceNotFound" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model ? c.model : "(unset)") + " / " + (c.name ? c.name : "(unset)"));
        QString chosen;
        const QImage picture = ProductPictures::productPicture(c.model ? QString::fromUtf8(c.model) : QString(),
                                                               c.name ? QString::fromUtf8(c.name) : QString(), &chosen);
        EXPECT_EQ(chosen, QString::fromUtf8(c.picture));
        EXPECT_FALSE(picture.isNull());
        // Equal cache keys mean the same shared image, not just equal pixels, so this holds only
        // while namedImage() hands out one stored image per name.
        EXPECT_EQ(picture.cacheKey(), ProductPictures::namedImage(QString::fromUtf8(c.picture)).cacheKey());
    }
}

TEST_F(DeviceValuesTest, ANameChangeKeepsAModelPicture)
{
    device().setModel(QStringLiteral("Torvane"));
    const qint64 torvane = device().productIcon().cacheKey();
    EXPECT_EQ(torvane, ProductPictures::namedImage(QStringLiteral("Torvane")).cacheKey());
    QSignalSpy icon(&device(), &Device::productIconChanged);
    // Quavo has a picture of its own, so the icon would change here if the name could override the
    // model.
    device().setName(QStringLiteral("Quavo"));
    EXPECT_EQ(device().productIcon().cacheKey(), torvane);
    EXPECT_EQ(icon.count(), 0);
    EXPECT_FALSE(device().mirroredProductIcon().isNull());
}

TEST_F(DeviceValuesTest, NewDeviceShowsTheNotFoundPicture)
{
    EXPECT_EQ(device().name(), QStringLiteral("Zerva Device"));
    EXPECT_EQ(device().productIcon().cacheKey(), ProductPictures::namedImage(QStringLiteral("deviceNotFound")).cacheKey());
    EXPECT_EQ(device().mirroredProductIcon().size(), device().productIcon().size());
}

TEST_F(DeviceValuesTest, SelfFollowsNameAndModelOnly)
{
    QSignalSpy self(&device(), &Device::selfChanged);
    device().setName(QStringLiteral("Backup"));
    // The repeated name is silent, as are the serial and the BSD name below, which leaves one
    // signal for the name and one for the model.
    device().setName(QStringLiteral("Backup"));
    device().setModel(QStringLiteral("kyro E"));
    device().setSerial(QStringLiteral("S"));
    device().setBSDName(QStringLiteral("disk4"));
    EXPECT_EQ(self.count(), 2);
}

TEST_F(DeviceValuesTest, SettersTellObserversOfChangesAndKeepUnsetApartFromEmpty)
{
    QSignalSpy bsd(&device(), &Device::BSDNameChanged);
    EXPECT_TRUE(device().BSDName().isNull());
    // Null to empty counts as a change, the second empty string does not, and disk2 does, hence
    // two signals. QString's == treats null and empty as equal, so the setter needs more than that
    // comparison.
    device().setBSDName(QStringLiteral(""));
    device().setBSDName(QStringLiteral(""));
    device().setBSDName(QStringLiteral("disk2"));
    EXPECT_EQ(bsd.count(), 2);
    EXPECT_EQ(device().property("BSDName").toString(), QStringLiteral("disk2"));
}

TEST_F(DeviceValuesTest, DescriptionNamesTheDrive)
{
    device().setName(QStringLiteral("Office"));
    device().setModel(QStringLiteral("kyro"));
    device().setCapacity(QStringLiteral("2 TB"));
    device().setConnection(QStringLiteral("USB"));
    EXPECT_EQ(device().description(), QStringLiteral("Name: Office Type: kyro Capacity: 2 TB Connection: USB"));
}

TEST_F(DeviceValuesTest, EventDefaultsAndDisplay)
{
    Event plain;
    EXPECT_EQ(plain.mName(), QStringLiteral("Button Shortcut:"));
    EXPECT_EQ(plain.mActionId(), QStringLiteral("none"));
    EXPECT_TRUE(plain.mAction().isNull());
    QSignalSpy action(&plain, &Event::mActionChanged);
    plain.setEventDisplayWithAction(QStringLiteral("Lock"), QStringLiteral("-"), QStringLiteral("/icons/lock.png"));
    EXPECT_EQ(plain.mAction(), QStringLiteral("Lock"));
    EXPECT_EQ(plain.mOption(), QStringLiteral("-"));
    EXPECT_EQ(plain.iconPath(), QStringLiteral("/icons/lock.png"));
    EXPECT_EQ(action.count(), 1);
}
