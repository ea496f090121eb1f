#include "Utilities/FileSystem/Directories.h"

#include "Utilities/Fatals/Fatals.h"
#include "Utilities/FileSystem/Relocation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {
Q_LOGGING_CATEGORY(lcDirectories, "orvanta.Files")
}

namespace Directories {

namespace detail {

std::optional<QString> relocatedRoot()
{
    const QString root = qEnvironmentVariable("ORVANTA_HOME");
    if (root.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(QDir(root).absolutePath());
}

} // namespace detail

namespace {

const QString kApplicationFolder = QStringLiteral("Orvanta");

// Creates `path` with all missing parents; answers the platform's description
// of the failure, or nothing on success (also when it already exists).
std::optional<QString> createDirectories(const QString& path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        return QString::fromStdString(error.message());
    return std::nullopt;
}

QString applicationFolder(const QString& name)
{
    const QString location = applicationSupport() + u'/' + name;
    const QFileInfo existing(location);
    if (existing.exists() && !existing.isDir())
        die(QStringLiteral("Unexpected state of application directory"));
    if (const auto failure = createDirectories(location))
        die(QStringLiteral("Unable to create application directory: ") + *failure);
    return location;
}

// A folder the application writes into but can live without for a while:
// a failure is logged and the caller's own writes report it.
QString createdFolder(const QString& location)
{
    if (location.isEmpty())
        return location;
    if (const auto failure = createDirectories(location))
        qCWarning(lcDirectories, "Unable to create folder %s: %s", qUtf8Printable(location), qUtf8Printable(*failure));
    return location;
}

QString xdgFolder(QStandardPaths::StandardLocation base)
{
    const QString root = QStandardPaths::writableLocation(base);
    return root.isEmpty() ? QString() : root + u'/' + kApplicationFolder;
}

} // namespace

QString applicationSupport()
{
    if (const auto root = detail::relocatedRoot())
        return *root + QStringLiteral("/data");
    const QString location = xdgFolder(QStandardPaths::GenericDataLocation);
    if (location.isEmpty())
        die(QStringLiteral("Unable to determine Library directory location"));
    return location;
}

QString models()
{
    return applicationFolder(QStringLiteral("models"));
}

QString plugIns()
{
    return applicationFolder(QStringLiteral("PlugIns"));
}

QString jobs()
{
    // Unlike "models" there is no test for a plain file of that name: the
    // creation fails on it and names the cause.
    const QString location = applicationSupport() + QStringLiteral("/jobs");
    if (const auto failure = createDirectories(location))
        die(QStringLiteral("Unable to create internal storage: ") + *failure);
    return location;
}

QString recordings()
{
    QString music;
    if (const auto root = detail::relocatedRoot())
        music = *root + QStringLiteral("/Music");
    else
        music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        die(QStringLiteral("Unable to create recordings directory"));

    // A music folder that is a link (to another disk, say) is reported as
    // its target; a broken link leaves the location as it is.
    const QFileInfo info(music);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            music = target;
    }
    // The user's music folder itself: the recordings go to a folder named
    // after the application inside whichever recordings folder is chosen.
    return music;
}

QString config()
{
    if (const auto root = detail::relocatedRoot())
        return createdFolder(*root + QStringLiteral("/config"));
    return createdFolder(xdgFolder(QStandardPaths::GenericConfigLocation));
}

QString cache()
{
    if (const auto root = detail::relocatedRoot())
        return createdFolder(*root + QStringLiteral("/cache"));
    return createdFolder(xdgFolder(QStandardPaths::GenericCacheLocation));
}

QByteArray folderDigest(const QString& dataFolder)
{
    const QString absolute = QFileInfo(dataFolder).absoluteFilePath();
    return QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace Directories
