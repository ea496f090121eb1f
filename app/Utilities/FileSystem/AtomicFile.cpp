/*
 * Writes a file through a temporary in the same folder that takes its final name only once
 * complete. The constructor creates the temporary, write() appends to it, and commit() or
 * commitAsNew() syncs, closes and names it. The descriptor and the temporary's name are the state:
 * both set while writing, only the name while content waits for another try, neither once it is
 * committed or discarded. Errors go through fail(), which removes the temporary before it throws.
 */
#include "Utilities/FileSystem/AtomicFile.h"

#include "Utilities/FileSystem/Files.h"

#include "Core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Store {

mode_t userFileMode()
{
    // Read where the kernel shows it: setting the umask to learn it would
    // change it for every thread meanwhile.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // A blank line still holds its newline, so an empty result means that there is nothing
        // more to read.
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            // The mask is octal: 027 turns 0666 into 0640.
            if (ok)
                return 0666 & ~mode_t(mask);
        }
    }
    // The usual umask, 022.
    return 0644;
}

namespace {

// `path` made absolute, its bytes left as they are.
QByteArray absolute(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    // The working directory is taken now, so a later change of it does not move the target.
    return QFile::encodeName(QDir::currentPath()) + '/' + path;
}

} // namespace

AtomicFile::AtomicFile(QString path, Access access)
    : AtomicFile(QFile::encodeName(QFileInfo(path).absoluteFilePath()), access)
{
}

AtomicFile::AtomicFile(QByteArray path, Access access)
    : m_path(absolute(path))
{
    const qsizetype slash = m_path.lastIndexOf('/');
    const QByteArray folder = m_path.left(slash);
    const QByteArray name = m_path.mid(slash + 1);
    // "report.txt" becomes ".report.txt.XXXXXX", eight bytes longer than the name itself.
    const QByteArray beside = '.' + name + ".XXXXXX";
    // Hidden either way, so that a folder's watchers pass over it.
    m_temporary = folder + '/' + (beside.size() <= Files::longestName(folder) ? beside : QByteArrayLiteral(".XXXXXX"));
    // Replaces the X's in the buffer with the name it chose and creates the file for its owner
    // alone, so Access::owner needs no further step.
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_temporary.clear();
        fail(errno);
    }
    // fchmod() does not apply the umask, so the mode must already have it taken off. If this
    // throws, no destructor runs; fail() does the cleaning up.
    if (access == Access::shared && ::fchmod(m_fd, userFileMode()) != 0)
        fail(errno);
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

void AtomicFile::fail(int error)
{
    // The error comes in as a value because the calls in here may overwrite errno.
    discard();
    throw Core::Error(QStringLiteral("Unable to write \"%1\": %2")
                          .arg(QFile::decodeName(m_path), QString::fromLocal8Bit(std::strerror(error))));
}

void AtomicFile::write(const QByteArray& bytes)
{
    // Content still waiting after a refused commitAsNew() is closed to writing; trying it throws
    // and discards that content.
    if (m_fd < 0)
        fail(EBADF);
    qsizetype written = 0;
    while (written < bytes.size()) {
        // One call may take only part of the bytes, so the loop goes on from what was written.
        const ssize_t n = ::write(m_fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += n;
    }
}

void AtomicFile::finishWriting()
{
    if (m_fd < 0) {
        // Written and closed by an earlier try under another name.
        if (m_temporary.isEmpty())
            fail(EBADF);
        return;
    }
    // The bytes must be on the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    if (::fsync(m_fd) != 0)
        fail(errno);
    const int fd = m_fd;
    // Cleared before closing because Linux releases the descriptor even when close() reports an
    // error; discard() must not close it a second time.
    m_fd = -1;
    if (::close(fd) != 0)
        fail(errno);
}

bool AtomicFile::commitAsNew(const QString& path)
{
    return commitAsNew(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
}

bool AtomicFile::commitAsNew(const QByteArray& path)
{
    finishWriting();
    const QByteArray target = absolute(path);
    // The flag makes the check for an existing item and the rename a single step.
    if (::renameat2(AT_FDCWD, m_temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        m_temporary.clear();
        return true;
    }
    // The temporary keeps its name, so the caller can try again with another path.
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        fail(errno);
    // A file system without the flag: a hard link is just as exclusive.
    if (::link(m_temporary.constData(), target.constData()) != 0) {
        if (errno == EEXIST)
            return false;
        fail(errno);
    }
    ::unlink(m_temporary.constData());
    m_temporary.clear();
    return true;
}

void AtomicFile::commit()
{
    // Needs the open descriptor, so it also throws after a commitAsNew() that answered false.
    if (m_fd < 0)
        fail(EBADF);
    finishWriting();
    // Both names are in one folder, so the rename replaces the target in one step.
    if (::rename(m_temporary.constData(), m_path.constData()) != 0)
        fail(errno);
    m_temporary.clear();
}

namespace {

void replaceFile(const QString& path, const QByteArray& bytes, AtomicFile::Access access)
{
    // If a later step throws, the target keeps its old content and the temporary is removed.
    AtomicFile file(path, access);
    file.write(bytes);
    file.commit();
}

} // namespace

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    replaceFile(path, bytes, AtomicFile::Access::owner);
}

void writeSharedAtomically(const QString& path, const QByteArray& bytes)
{
    replaceFile(path, bytes, AtomicFile::Access::shared);
}

} // namespace Store
