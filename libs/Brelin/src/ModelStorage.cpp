#include "Brelin/ModelStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace Brelin::ModelStorage {

namespace {

struct Location {
    std::mutex mutex;
    QString applicationSupport;
};

Location& location()
{
    static Location instance;
    return instance;
}

} // namespace

void setApplicationSupportDirectory(const QString& path)
{
    std::lock_guard lock(location().mutex);
    location().applicationSupport = path;
}

QString applicationSupportDirectory()
{
    std::lock_guard lock(location().mutex);
    return location().applicationSupport;
}

bool isPlainFileName(const QString& filename)
{
    return !filename.isEmpty() && filename != u"." && filename != u".." && !filename.contains(u'/')
        && !filename.contains(QChar(0));
}

QString modelsDirectory()
{
    const QString support = applicationSupportDirectory();
    if (support.isEmpty())
        throw Error(QStringLiteral("The folder for speech models is not known yet. Restart Orvanta and try again."));
    const QString folder = QDir(support).filePath(QStringLiteral("Sonari"));
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw Error(
            QStringLiteral("Unable to create the folder for speech models “%1”. Check that you may write there.")
                .arg(folder));
    return folder;
}

QString path(const QString& filename)
{
    if (!isPlainFileName(filename))
        throw Error(QStringLiteral("“%1” is not a valid name for a model file.").arg(filename));
    return QDir(modelsDirectory()).filePath(filename);
}

bool exists(const QString& filename)
{
    try {
        // A dangling link counts as something being there.
        const QFileInfo info(path(filename));
        return info.exists() || info.isSymLink();
    } catch (const Error&) {
        return false;
    }
}

void remove(const QString& filename)
{
    const QString target = path(filename);
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink())
        return;
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(target).removeRecursively() : QFile::remove(target);
    if (!removed)
        throw Error(QStringLiteral("Unable to remove the model file “%1”. Check that you may change the folder “%2”.")
                        .arg(filename, info.absolutePath()));
}

} // namespace Brelin::ModelStorage
