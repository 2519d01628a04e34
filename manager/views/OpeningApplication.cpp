/*
 * Answers by name which application opens a path. Things that can run answer with their own name;
 * for the rest the MIME type found by Qt goes to xdg-mime, and the desktop file it prints is cut
 * down to a name.
 */
#include "OpeningApplication.h"

#include "platform/ToolRunner.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUrl>

#include <chrono>

namespace OpeningApplication {

namespace {

constexpr std::chrono::milliseconds kQueryTimeout { 5000 };

bool isApplication(const QFileInfo& info)
{
    // Folders are settled first, so a plain folder is never taken for a program and goes on to the
    // MIME lookup.
    if (info.isDir())
        return info.fileName().endsWith(QStringLiteral(".app")) && QFileInfo::exists(info.filePath() + QStringLiteral("/Contents/Info.plist"));
    return info.isFile() && info.isExecutable();
}

std::optional<QString> defaultApplicationFor(const QString& mimeType)
{
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty())
        return std::nullopt;
    const platform::ToolResult result = platform::runTool(query.toStdString(),
        { "query", "default", mimeType.toStdString() }, platform::ToolErrors::Discarded, kQueryTimeout);
    // The first line of the output is enough; "org.example.Editor.desktop" ends up as
    // "org.example.Editor".
    const QString desktopId = QString::fromUtf8(result.output).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (result.status != 0 || desktopId.isEmpty())
        return std::nullopt;
    return fileNameWithoutExtension(desktopId);
}

}  // namespace

QString fileNameWithoutExtension(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

std::optional<QString> applicationNameForPath(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return std::nullopt;
    if (isApplication(info))
        return fileNameWithoutExtension(path);
    return defaultApplicationFor(QMimeDatabase().mimeTypeForFile(info).name());
}

bool isAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A path such as "/usr/bin" has no scheme, and the drive letter in "C:/x" parses as a
    // one-letter scheme, so neither counts as an address.
    return url.isValid() && url.scheme().size() > 1 && url.scheme() != QStringLiteral("file");
}

}  // namespace OpeningApplication
