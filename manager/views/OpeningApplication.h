#pragma once

#include <QString>

#include <optional>

// Which application the desktop opens a path with (the workspace's question), answered by name:
// the application's file name without extension.
//
// An application bundle ("Name.app" with Contents/Info.plist) or an executable file opens itself.
// Any other existing file or folder opens with the default application of its MIME type, as
// `xdg-mime query default` (found on PATH) names it ("name.desktop" gives "name"). None when the
// path does not exist, no default is known, or xdg-mime is missing. Blocks while xdg-mime runs.
namespace OpeningApplication {

std::optional<QString> applicationNameForPath(const QString& path);

// The path's file name without its last extension ("Editor.app" gives "Editor").
QString fileNameWithoutExtension(const QString& path);

}  // namespace OpeningApplication

namespace OpeningApplication {

// The text makes an address to open (a URL with a scheme other than "file"), not a path.
bool isAddress(const QString& text);

}  // namespace OpeningApplication
