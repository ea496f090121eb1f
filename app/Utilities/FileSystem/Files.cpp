/*
 * Turns names, paths and addresses into one another and hands panel requests to the shared
 * FilePanels. Paths go through QString where Qt handles them and through raw bytes where the file
 * system's own spelling must survive. Failures come back as an empty value, with a warning in the
 * log at several of them, and the caller decides what to do. Nothing is kept between calls, so an
 * answer about a file holds only for the moment it was asked.
 */
#include "Utilities/FileSystem/Files.h"

#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/FileSystem/Relocation.h"
#include "Utilities/URL/URL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUuid>

#include <climits>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcFiles, "orvanta.Files")

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// One path component that stays where it is put: no separators, no way up.
bool isPlainName(const QString& name)
{
    // Only the whole names "." and ".." are refused, so "a..b" passes. A NUL would end the path
    // early once it is handed to the system as a C string.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(QChar(u'\0'));
}

std::optional<QString> groupContainer(const QString& group)
{
    // Tested ahead of both branches, since the group becomes a path component in either of them.
    if (!isPlainName(group))
        return std::nullopt;
    if (const auto root = Directories::detail::relocatedRoot())
        return *root + QStringLiteral("/shared/") + group;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return std::nullopt;
    return cache + u'/' + group;
}

} // namespace

namespace Files {

QList<UTType> acceptedInputTypes()
{
    return {UTType::audio(), UTType::video(), UTType::audiovisualContent(), UTType::mkv(), UTType::orvantaPackage()};
}

std::optional<QUrl> symlink(const QUrl& target)
{
    const auto valid = URL::validFileUrl(target);
    if (!valid)
        return std::nullopt;

    // The system stores a link's target as text and resolves a relative one from the link's own
    // folder, here the temporary folder. The absolute path keeps it pointing at the file meant.
    const QString targetPath = QFileInfo(valid->toLocalFile()).absoluteFilePath();
    const QString extension = URL::pathExtension(*valid);
    QString linkPath = QDir::tempPath() + u'/' + newUuidText();
    if (!extension.isEmpty())
        linkPath += u'.' + extension;

    std::error_code error;
    // With an error code given, a refusal by the file system is reported in it instead of being
    // thrown.
    std::filesystem::create_symlink(std::filesystem::path(QFile::encodeName(targetPath).toStdString()),
        std::filesystem::path(QFile::encodeName(linkPath).toStdString()), error);
    if (error) {
        qCWarning(lcFiles, "Unable to create symbolic link: <private>");
        return std::nullopt;
    }
    return QUrl::fromLocalFile(linkPath);
}

QUrl tempFile(const QString& name, const QString& ext)
{
    const QString folder = QDir::tempPath() + u'/' + newUuidText();
    // Callers expect an address in any case; when the folder cannot be made
    // their own write fails on it and reports the cause.
    if (!QDir().mkpath(folder))
        qCWarning(lcFiles, "Unable to create temporary folder %s", qUtf8Printable(folder));
    // "talk" and "wav" give "talk.wav"; an empty extension leaves the name without a trailing dot.
    QString fileName = name;
    if (!ext.isEmpty())
        fileName += u'.' + ext;
    return QUrl::fromLocalFile(folder + u'/' + fileName);
}

std::optional<QUrl> resolveShared(const QString& name)
{
    const auto group = AppInfo::main().stringFrom(QStringLiteral("Group"));
    if (!group) {
        qCWarning(lcFiles, "Unable to determine app group name");
        return std::nullopt;
    }
    const auto container = groupContainer(*group);
    if (!container) {
        qCWarning(lcFiles, "Unable to resolve group container using: [group: %s", qUtf8Printable(*group));
        return std::nullopt;
    }
    if (!isPlainName(name)) {
        qCWarning(lcFiles, "Shared file name is not a plain file name: <private>");
        return std::nullopt;
    }
    return QUrl::fromLocalFile(*container + u'/' + name);
}

std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& bookmark)
{
    const QString path = QFile::decodeName(bookmark);
    // A relative path would name a different item with each working directory, so it is refused
    // like empty data or data with a NUL.
    if (bookmark.isEmpty() || bookmark.contains('\0') || !QDir::isAbsolutePath(path)) {
        qCWarning(lcFiles, "Error while resolving bookmark: %s", "the data is not a bookmark");
        return std::nullopt;
    }
    // This resolves links as well as "..", and is empty when the item is gone.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        qCWarning(lcFiles, "Error while resolving bookmark: %s", "the bookmarked item no longer exists");
        return std::nullopt;
    }
    const QUrl url = QUrl::fromLocalFile(canonical);
    // Example: "/data/a" was kept and "/data" has since become a link to "/mnt/b". The canonical
    // path is then "/mnt/b/a", which differs, so a new bookmark is made.
    if (canonical == path)
        return ResolvedBookmark{url, bookmark};
    // Stale: renew it for where the item is now. A failed renewal is not
    // logged; the caller keeps the address and drops the old bookmark.
    return ResolvedBookmark{url, bookmarkData(url)};
}

std::optional<QByteArray> bookmarkData(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return QFile::encodeName(canonical);
}

std::optional<QUrl> saveAFile(const QString& suggestedName, const QList<UTType>& limitedTo)
{
    return saveAFile(suggestedName, limitedTo, QStringLiteral("Select folder where to export the file"));
}

std::optional<QUrl> saveAFile(const QString& suggestedName, const QList<UTType>& limitedTo, const QString& title)
{
    FilePanels::SaveOptions options;
    options.suggestedName = suggestedName;
    options.allowedTypes = limitedTo;
    options.message = title;
    options.canCreateDirectories = true;
    return FilePanels::shared()->runSavePanel(options);
}

std::optional<QUrl> pickAFile(const QList<UTType>& types)
{
    FilePanels::OpenOptions options;
    options.allowedTypes = types;
    options.allowsMultipleSelection = false;
    options.canChooseDirectories = false;
    return FilePanels::shared()->runOpenPanel(options);
}

std::optional<QUrl> pickAFile()
{
    return pickAFile(acceptedInputTypes());
}

QUrl urlOfNativePath(const QByteArray& path)
{
    const QString decoded = QFile::decodeName(path);
    // Bytes that are no UTF-8 decode to a replacement character and encode back to different
    // bytes. The round trip therefore tells whether a QString can carry this path.
    if (QFile::encodeName(decoded) == path)
        return QUrl::fromLocalFile(decoded);
    // Slashes stay as separators and a "%" in the name becomes "%25", so nativePath() gets the
    // same bytes back. The path has to be absolute: without a leading slash its first component
    // would be read as the host.
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
}

QByteArray nativePath(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // Fully encoded, the path holds every byte that is no UTF-8 as it came.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

qsizetype longestName(const QByteArray& folder)
{
    // pathconf() answers -1 on failure and also when there is no fixed limit; NAME_MAX stands in
    // for both. The limit counts bytes, so a name with accented letters reaches it with fewer
    // characters.
    const long limit = ::pathconf(folder.isEmpty() ? "/" : folder.constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : qsizetype(NAME_MAX);
}

bool isFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    // QFileInfo follows links: a link to a file counts as a file, and a broken link is neither
    // file nor folder.
    const QFileInfo info(url.toLocalFile());
    return info.exists() && !info.isDir();
}

bool isDir(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    return info.exists() && info.isDir();
}

} // namespace Files
