#include "StatusItemImages.h"

#include <QFile>

// The images are compiled into the controllers' static library; its resources are registered
// on first use (outside any namespace, as the resource's registration function requires).
static void registerImages()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(StatusItem);
        return true;
    }();
    (void)registered;
}

QIcon imageNamed(const QString& name)
{
    registerImages();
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
