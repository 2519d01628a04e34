/*
 * Binds a line edit to an EmailSlot in both directions: the slot's signals run showSlot, and the
 * end of an edit runs endEditing. The slot is held weakly, so once it is destroyed both do
 * nothing.
 */
#include "EmailAlertItem.h"

#include "ui_EmailAlertItem.h"

#include "EmailSlot.h"

EmailAlertItem::EmailAlertItem(EmailSlot* slot, QWidget* parent)
    : QWidget(parent)
    , mUi(std::make_unique<Ui::EmailAlertItem>())
    , mSlot(slot)
{
    mUi->setupUi(this);
    if (slot) {
        connect(slot, &EmailSlot::indexChanged, this, &EmailAlertItem::showSlot);
        connect(slot, &EmailSlot::emailChanged, this, &EmailAlertItem::showSlot);
    }
    connect(mUi->emailField, &QLineEdit::editingFinished, this, &EmailAlertItem::endEditing);
    showSlot();
}

EmailAlertItem::~EmailAlertItem() = default;

QLineEdit* EmailAlertItem::emailField() const { return mUi->emailField; }

void EmailAlertItem::showSlot()
{
    if (!mSlot)
        return;
    mUi->indexLabel->setText(tr("Address %1:").arg(mSlot->index()));
    // Setting equal text would still move the cursor, as when the slot echoes the user's own edit.
    if (mUi->emailField->text() != mSlot->email())
        mUi->emailField->setText(mSlot->email());
}

void EmailAlertItem::endEditing()
{
    if (mSlot && mUi->emailField->text() != mSlot->email())
        mSlot->editEmail(mUi->emailField->text());
}
