#pragma once

#include <QObject>

class QLineEdit;

// Tells when the user ends editing a text field: Return pressed in it, or the focus moving from
// it to another widget of the same window. A focus lost because the window was deactivated, a
// menu opened or a popup took the keyboard is no end of editing (the user comes back to the field
// as it was), so it is not reported. The watcher is a child of the field and lives as long as it.
// Main thread only.
class EditingEndWatcher : public QObject {
    Q_OBJECT
public:
    explicit EditingEndWatcher(QLineEdit* field);

signals:
    void editingEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* mField;
};
