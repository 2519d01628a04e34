/*
 * Fills the form once from the disk's map and keeps no link to it, so a changed status needs a new
 * item.
 */
#include "RAIDDiskStatusItem.h"

#include "ui_RAIDDiskStatusView.h"

#include "ValueTransformers.h"

RAIDDiskStatusItem::RAIDDiskStatusItem(const QVariantMap& disk, QWidget* parent)
    : QFrame(parent)
    , mUi(std::make_unique<Ui::RAIDDiskStatusView>())
{
    mUi->setupUi(this);
    const QVariant status = disk.value(QStringLiteral("status"));
    // A result that holds no colour gives an invalid QColor, whose name() is black.
    mColor = ValueTransformers::transform(QStringLiteral("RAIDDiskStatusColorValueTransformer"), status).value<QColor>();
    // A map without an index shows "Disk 0", as toInt() answers 0.
    mUi->diskLabel->setText(tr("Disk %1").arg(disk.value(QStringLiteral("index")).toInt()));
    mUi->statusText->setText(ValueTransformers::transform(QStringLiteral("RAIDDiskStatusValueTransformer"), status).toString());
    const QString colour = QStringLiteral("color: %1;").arg(mColor.name());
    mUi->statusDot->setStyleSheet(colour);
    mUi->statusText->setStyleSheet(colour + QStringLiteral(" font-weight: bold;"));
}

// Defined here because unique_ptr needs the complete form type to delete it.
RAIDDiskStatusItem::~RAIDDiskStatusItem() = default;

QString RAIDDiskStatusItem::diskText() const { return mUi->diskLabel->text(); }
QString RAIDDiskStatusItem::statusText() const { return mUi->statusText->text(); }
