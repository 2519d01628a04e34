#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class EmailSlot;
class QLineEdit;

namespace Ui {
class EmailAlertItem;
}

// The item that shows one e-mail slot: "Address <index>:" and a field with its address. The
// field follows the slot; the end of an edit that changed the text (Return or leaving the field)
// is handed to the slot as the user's edit.
class EmailAlertItem : public QWidget {
    Q_OBJECT
public:
    explicit EmailAlertItem(EmailSlot* slot, QWidget* parent = nullptr);
    ~EmailAlertItem() override;

    QLineEdit* emailField() const;

private:
    void showSlot();
    void endEditing();

    std::unique_ptr<Ui::EmailAlertItem> mUi;
    QPointer<EmailSlot> mSlot;
};
