/*
 * Ties file names and recorded addresses to one directory. Paths for use on disk are built from
 * m_path and addresses to be recorded from m_home; the two differ just for a staging folder.
 * Resolving an address keeps its last part, puts it under m_path and then checks where a symbolic
 * link there leads.
 */
#include "Store/Files/JobFolder.h"

#include "Store/Errors/Errors.h"

#include <QDir>
#include <QFileInfo>

namespace Store {

namespace {

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace

JobFolder::JobFolder(const QString& path)
    : m_path(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
    , m_home(m_path)
{
}

JobFolder JobFolder::staging(const QString& path, const QString& home)
{
    JobFolder folder(path);
    // Goes through the constructor so that home is made absolute and clean in the same way as
    // path.
    folder.m_home = JobFolder(home).m_path;
    return folder;
}

QUrl JobFolder::url() const
{
    return QUrl::fromLocalFile(m_home + u'/');
}

QString JobFolder::recordPath() const
{
    return m_path + QStringLiteral("/job.plist");
}

QUrl JobFolder::recordUrl() const
{
    return address(recordPath());
}

QUrl JobFolder::address(const QString& path) const
{
    return QUrl::fromLocalFile(m_home + u'/' + QFileInfo(path).fileName());
}

QString JobFolder::child(const QString& fileName) const
{
    if (!isPlainFileName(fileName))
        throw Errors::outsideJobDirectory(fileName);
    return m_path + u'/' + fileName;
}

QString JobFolder::resolve(const QUrl& address) const
{
    if (!address.isLocalFile())
        throw Errors::outsideJobDirectory(address.toString());
    const QString localPath = address.toLocalFile();
    // A trailing slash names a directory, so the name is left empty and refused below.
    const QString name = localPath.endsWith(u'/') ? QString() : QFileInfo(localPath).fileName();
    if (!isPlainFileName(name))
        throw Errors::outsideJobDirectory(address.toString());
    const QString path = m_path + u'/' + name;
    checkStaysInside(path);
    return path;
}

void JobFolder::checkStaysInside(const QString& path) const
{
    const QFileInfo entry(path);
    if (!entry.isSymLink())
        return;
    const QString target = entry.canonicalFilePath();
    // Resolved too, so that a job directory itself reached through a link still matches its files'
    // targets.
    const QString folder = QFileInfo(m_path).canonicalFilePath();
    // The added slash keeps a target in /jobs/12 from passing as inside /jobs/1.
    if (target.isEmpty() || folder.isEmpty() || !target.startsWith(folder + u'/'))
        throw Errors::outsideJobDirectory(QUrl::fromLocalFile(path).toString());
}

} // namespace Store
