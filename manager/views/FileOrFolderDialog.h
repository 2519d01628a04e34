#pragma once

#include <QFileDialog>

// An open panel that chooses one existing item of any kind: a file, a folder, or an application
// (a program file, or a bundle, which is a folder). Opening a folder (double click) goes into
// it; confirming with a folder selected or typed chooses that folder. selectedFiles() holds the
// chosen item once the dialog is accepted. Always the toolkit's own dialog, so the rule holds
// whatever the desktop's dialogs do. Main thread only.
class FileOrFolderDialog : public QFileDialog {
    Q_OBJECT
public:
    FileOrFolderDialog(QWidget* parent, const QString& directory);

public slots:
    void accept() override;
};
