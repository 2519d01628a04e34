/*
 * Finds pictures among the application's resources and chooses one for a drive by trying looser
 * and looser names. productPicture passes each candidate to namedImage, which answers from a cache
 * that it fills on first use. The cache has no lock, so calls must not overlap between threads.
 */
#include "ProductPictures.h"

#include <QFile>
#include <QHash>

// Stays outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initDeviceModelResources()
{
    // The library is static: its resources are registered by hand, once.
    static const bool done = [] {
        Q_INIT_RESOURCE(DeviceModel);
        return true;
    }();
    (void)done;
}

namespace ProductPictures {

namespace {

QString firstWord(const QString& text)
{
    if (text.isNull())
        return QString();
    const qsizetype blank = text.indexOf(u' ');
    return blank < 0 ? text : text.left(blank);
}

}  // namespace

QImage namedImage(const QString& name)
{
    initDeviceModelResources();
    // A slash would let a name reach below the images folder.
    if (name.isEmpty() || name.contains(u'/'))
        return QImage();
    // Images are decoded once and shared (QImage is implicitly shared).
    static QHash<QString, QImage> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    const QString path = QStringLiteral(":/images/") + name;
    QImage image;
    if (QFile::exists(path))
        image.load(path);
    // A miss is stored too, as a null image, so an unknown name is looked up only once.
    cache.insert(name, image);
    return image;
}

QImage productPicture(const QString& model, const QString& name, QString* chosenName)
{
    // Model "Alpha Two" and name "Desk" try "Alpha Two", "Alpha", "Desk" and "Desk" again; the
    // repeat costs only a cache lookup.
    const QString candidates[] = { model, firstWord(model), name, firstWord(name) };
    for (const QString& candidate : candidates) {
        const QImage image = namedImage(candidate);
        if (!image.isNull()) {
            if (chosenName)
                *chosenName = candidate;
            return image;
        }
    }
    if (chosenName)
        *chosenName = QStringLiteral("deviceNotFound");
    return namedImage(QStringLiteral("deviceNotFound"));
}

}  // namespace ProductPictures
