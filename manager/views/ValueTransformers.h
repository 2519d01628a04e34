#pragma once

#include <QString>
#include <QVariant>

#include <functional>

// The value transformers through which the manager's forms show model values, and the one
// registry that finds them by name. None transforms in reverse.
using ValueTransformer = std::function<QVariant(const QVariant&)>;

namespace ValueTransformers {

// Registers transformer under name, replacing an earlier one.
void setValueTransformer(const QString& name, const ValueTransformer& transformer);
// The transformer registered under name; else the one whose class name it is among those that
// need no registration ("UppercaseValueTransformer" and the alerts panel's five, see
// AlertValueTransformers.h); else an empty function.
ValueTransformer valueTransformerForName(const QString& name);
// The named transformer applied to value; value unchanged when there is none of that name.
QVariant transform(const QString& name, const QVariant& value);
// Empties the registry (tests).
void clear();

// Registers the start-up's five by their class names: FileNameFromPath, IconFromPath,
// LockedStatusDescription, EventIDValueTransformer and NumberFromLockedStatus.
void registerStartupTransformers();

}  // namespace ValueTransformers

// A path's last component without its extension ("/a/Report.pdf" -> "Report", "/a/Folder" ->
// "Folder"); an invalid value for no text.
struct FileNameFromPath {
    static QVariant transformedValue(const QVariant& value);
};

// The desktop's icon (QIcon) of the file at a path; for no value the icon of several documents.
struct IconFromPath {
    static QVariant transformedValue(const QVariant& value);
};

// A lock-state text ("Locked", "Unlocked", localised) to its sentence; "..." for anything else.
struct LockedStatusDescription {
    static QVariant transformedValue(const QVariant& value);
};

// A button event name to its localised label ("Button click:", "Button long click:"); other
// names unchanged; no value gives no value.
struct EventIDValueTransformer {
    static QVariant transformedValue(const QVariant& value);
};

// A text in upper case.
struct UppercaseValueTransformer {
    static QVariant transformedValue(const QVariant& value);
};
