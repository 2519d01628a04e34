#include "FileOrFolderDialog.h"

#include <QFileInfo>

FileOrFolderDialog::FileOrFolderDialog(QWidget* parent, const QString& directory)
    : QFileDialog(parent, QString(), directory)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
}

void FileOrFolderDialog::accept()
{
    // The file mode alone would open a confirmed folder instead of choosing it.
    const QStringList chosen = selectedFiles();
    if (chosen.size() == 1 && QFileInfo(chosen.front()).isDir()) {
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}
