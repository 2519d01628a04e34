#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// One alert of the manager: its texts and buttons (the first is the default, answered by Return;
// a button named "Cancel" is answered by Escape).
struct AlertRequest {
    enum class Style { Informational, Warning, Critical };
    QString messageText;
    QString informativeText;
    QStringList buttons { QStringLiteral("OK") };
    Style style = Style::Warning;
    // The window the alert is a sheet of; null for an application-modal alert.
    QWidget* window = nullptr;
};

// Every alert of the manager goes through the current presenter: message boxes in the program, a
// recorder that answers as scripted in tests, so no caller waits in a modal loop it cannot end.
// present() calls done exactly once with the index of the chosen button, either before it returns
// or later from the event loop (a sheet); done must not assume which. Main thread only.
class AlertPresenter {
public:
    using Done = std::function<void(int button)>;
    virtual ~AlertPresenter() = default;
    virtual void present(const AlertRequest& alert, Done done) = 0;

    // The process's presenter: message boxes unless a test set another one. Not owned.
    static AlertPresenter& current();
    // Makes presenter current (null restores the message boxes); the caller keeps it alive.
    static void setCurrent(AlertPresenter* presenter);
};

// Shows alerts as QMessageBox: window-modal (open) for a sheet, application-modal (exec) else.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    void present(const AlertRequest& alert, Done done) override;
};
