#pragma once

#include <QImage>
#include <QString>

// The applications' named images (resources at ":/images/<name>") and the choice of a drive's
// product picture.
namespace ProductPictures {

// The named image, or a null image when there is none (also for a null or empty name).
QImage namedImage(const QString& name);

// The picture of a drive: the first image found named like model, like the first word of model,
// like name, like the first word of name, else "deviceNotFound". Null texts find nothing.
// chosenName (optional) receives the name of the image taken.
QImage productPicture(const QString& model, const QString& name, QString* chosenName = nullptr);

}  // namespace ProductPictures
