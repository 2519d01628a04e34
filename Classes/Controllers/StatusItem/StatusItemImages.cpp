#include "StatusItemImages.h"

#include <QFile>

QIcon imageNamed(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QIcon();
    QString file = name;
    if (!file.endsWith(QLatin1String(".png")))
        file += QLatin1String(".png");
    const QString path = QStringLiteral(":/StatusItem/images/") + file;
    if (!QFile::exists(path))
        return QIcon();
    return QIcon(path);
}
