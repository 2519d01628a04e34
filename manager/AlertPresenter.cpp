/*
 * Shows an alert request as a QMessageBox and reports the chosen button by its position in the
 * request's list, so callers never handle Qt's button objects. current() hands out the presenter
 * set last, or the static message box one when that is null.
 */
#include "AlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

AlertPresenter* gPresenter = nullptr;

QMessageBox::Icon iconOf(AlertRequest::Style style)
{
    switch (style) {
    case AlertRequest::Style::Informational:
        return QMessageBox::Information;
    case AlertRequest::Style::Critical:
        return QMessageBox::Critical;
    case AlertRequest::Style::Warning:
        break;
    }
    return QMessageBox::Warning;
}

}  // namespace

AlertPresenter& AlertPresenter::current()
{
    static MessageBoxAlertPresenter messageBoxes;
    return gPresenter ? *gPresenter : messageBoxes;
}

void AlertPresenter::setCurrent(AlertPresenter* presenter) { gPresenter = presenter; }

void MessageBoxAlertPresenter::present(const AlertRequest& alert, Done done)
{
    auto* box = new QMessageBox(iconOf(alert.style), QString(), alert.messageText, QMessageBox::NoButton, alert.window);
    box->setInformativeText(alert.informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons) {
        // The title is compared with the translated word, so a caller must pass the same
        // translation for the button to get the reject role.
        const bool cancel = title == QObject::tr("Cancel");
        buttons.append(box->addButton(title, cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        if (cancel)
            box->setEscapeButton(buttons.last());
    }
    if (!buttons.isEmpty())
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    auto answer = [box, buttons, done = std::move(done)] {
        const int index = int(buttons.indexOf(box->clickedButton()));
        // Without a clicked button the index is -1, which is answered as the last button: 1 for an
        // alert with two.
        done(index < 0 ? int(buttons.size()) - 1 : index);
    };
    if (alert.window) {
        QObject::connect(box, &QMessageBox::finished, box, answer);
        box->open();
    } else {
        box->exec();
        answer();
    }
}
