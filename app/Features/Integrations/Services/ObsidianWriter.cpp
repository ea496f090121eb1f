#include "Features/Integrations/Services/Sender.h"
#include "Features/Integrations/Services/SenderSupport.h"

#include "Models/Export/ExportFileName.h"
#include "Utilities/FileSystem/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Integrations {

namespace {

constexpr qsizetype kMaxNameBytes = 255;
constexpr int kMaxCopies = 1000;

IntegrationError writeFailure(const QString& reason)
{
    return IntegrationError::obsidianAPIError(reason);
}

// The note's name from the title: characters that other systems and the
// vault's links cannot take become "-", as do control characters; the ones
// the vault reads as link syntax (a heading, a block, brackets) are left
// out; leading dots (hidden files) and surrounding blanks go.
QString noteName(const QString& title, const QDateTime& now)
{
    QString name = title.trimmed();
    for (QChar& c : name) {
        if (QStringView(u"\\:*?\"<>|").contains(c))
            c = u'-';
    }
    name.remove(QRegularExpression(QStringLiteral("[#^\\[\\]]")));
    name.replace(QRegularExpression(QStringLiteral(" {2,}")), QStringLiteral(" "));
    name = ExportFiles::safeName(name);
    if (name.isEmpty())
        name = QStringLiteral("Untitled ") + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH-mm"));
    return name;
}

// "Name.md", or "Name (n).md" for the n-th note of that name, within the
// longest file name the system takes.
QString fileName(const QString& name, int copy)
{
    const QString suffix = (copy > 1 ? QStringLiteral(" (%1)").arg(copy) : QString()) + QStringLiteral(".md");
    return ExportFiles::cutToBytes(name, kMaxNameBytes - suffix.toUtf8().size()).trimmed() + suffix;
}

bool isInside(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// A folder marked read-only for everybody is left alone, whoever runs us.
bool isMarkedReadOnly(const QString& path)
{
    const QFile::Permissions permissions = QFileInfo(path).permissions();
    return !(permissions & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
}

// The vault's own path, resolved; it must be a writable folder.
QString vaultRoot(const ObsidianConfig& config)
{
    const QString vault = config.vault.trimmed();
    const QFileInfo info(vault);
    if (vault.isEmpty() || !info.isAbsolute())
        throw writeFailure(QStringLiteral("Choose the vault's folder again."));
    if (!info.exists() || !info.isDir())
        throw writeFailure(QStringLiteral("The vault folder does not exist. Choose it again."));
    const QString root = info.canonicalFilePath();
    if (isMarkedReadOnly(root))
        throw writeFailure(QStringLiteral("The vault folder is read-only."));
    return root;
}

// The folder's parts inside the vault; ".." is refused.
QStringList folderParts(const QString& folder)
{
    QString relative = folder;
    if (relative.startsWith(u'/'))
        relative.remove(0, 1);
    QStringList parts;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            throw writeFailure(QStringLiteral("The folder may not contain \"..\"."));
        if (part != u".")
            parts.append(part);
    }
    return parts;
}

// Walks to the folder, making what is missing and refusing any part that
// leads outside the vault (a link elsewhere). Answers the folder's path.
QString noteFolder(const QString& root, const QStringList& parts, bool make)
{
    QString path = root;
    for (const QString& part : parts) {
        const QString next = path + u'/' + part;
        const QFileInfo info(next);
        if (info.exists() || info.isSymLink()) {
            const QString resolved = info.canonicalFilePath();
            if (resolved.isEmpty() || !isInside(resolved, root))
                throw writeFailure(QStringLiteral("The folder leads outside the vault."));
            if (!QFileInfo(resolved).isDir())
                throw writeFailure(QStringLiteral("\"%1\" in the vault is not a folder.").arg(part));
            path = resolved;
            continue;
        }
        if (!make)
            return path;
        if (!QDir().mkdir(next))
            throw writeFailure(QStringLiteral("The folder \"%1\" could not be made in the vault.").arg(part));
        path = next;
    }
    if (make && isMarkedReadOnly(path))
        throw writeFailure(QStringLiteral("The note's folder is read-only."));
    return path;
}

// Moves `from` to `to` unless something is there already.
bool placeWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        throw writeFailure(QString::fromLocal8Bit(std::strerror(errno)));
    // A file system without the no-replace rename: a hard link fails just as
    // well when the name is taken.
    if (::link(source.constData(), target.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    throw writeFailure(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString Sender::sendToObsidian(
    const QString& title, const QString& content, const ObsidianConfig& config, const QDateTime& now) const
{
    const QString root = vaultRoot(config);
    const QString folder = noteFolder(root, folderParts(config.folder), true);
    const QString name = noteName(title, now);

    // Hidden while written, so the vault never shows half a note.
    QTemporaryFile file(folder + QStringLiteral("/.orvanta-note-XXXXXX"));
    if (!file.open())
        throw writeFailure(file.errorString());
    // A note is the user's own file, not one of ours kept private.
    if (::fchmod(file.handle(), Store::userFileMode()) != 0)
        throw writeFailure(QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray bytes = content.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        throw writeFailure(file.errorString());
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        const QString target = folder + u'/' + fileName(name, copy);
        if (placeWithoutReplacing(file.fileName(), target)) {
            qCInfo(lcIntegrationsSender, "Successfully created Obsidian note");
            return target;
        }
    }
    throw writeFailure(QStringLiteral("Too many notes of that name exist in the folder."));
}

void Sender::testObsidian(const ObsidianConfig& config) const
{
    const QString root = vaultRoot(config);
    // Checked as far as it exists; nothing is made.
    noteFolder(root, folderParts(config.folder), false);
    QTemporaryFile probe(root + QStringLiteral("/.orvanta-test-XXXXXX"));
    if (!probe.open() || probe.write("test") != 4 || !probe.flush())
        throw writeFailure(probe.errorString());
}

} // namespace Integrations
