/*
 * Copies a file range by range, asking the file system where data starts and ends, and measures
 * what files really occupy on disk. copyKeepingHoles() opens both files and turns failures into
 * exceptions; copyData() walks the data ranges and copyRange() moves the bytes. The helpers report
 * failure through their result and leave the cause in errno, which must be read before another
 * system call replaces it.
 */
#include "Utilities/FileSystem/SparseCopy.h"

#include "Core/Error.h"

#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

namespace {

class Descriptor {
public:
    explicit Descriptor(int value)
        : m_value(value)
    {
    }
    ~Descriptor()
    {
        if (m_value >= 0)
            ::close(m_value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_value; }
    bool isValid() const { return m_value >= 0; }

private:
    int m_value;
};

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Copies [begin, end) of `in` to the same place in `out`.
bool copyRange(int in, int out, off_t begin, off_t end, std::vector<char>& buffer)
{
    while (begin < end) {
        const auto wanted = static_cast<size_t>(std::min<off_t>(end - begin, off_t(buffer.size())));
        const ssize_t got = ::pread(in, buffer.data(), wanted, begin);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0; // the file shrank meanwhile: what is left is copied
        // A write may take fewer bytes than offered, so the rest is offered again from where it
        // stopped.
        ssize_t written = 0;
        while (written < got) {
            const ssize_t put = ::pwrite(out, buffer.data() + written, size_t(got - written), begin + written);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            written += put;
        }
        begin += got;
    }
    return true;
}

bool copyData(int in, int out, off_t size)
{
    std::vector<char> buffer(1 << 20);
    off_t position = 0;
    while (position < size) {
        // Example: a 10 MiB file with data only from 4 to 5 MiB. The first round finds data at 4
        // and a hole at 5, and copies 1 MiB. The next search from 5 fails with ENXIO, and
        // ftruncate() then sets the length to 10 MiB.
        off_t data = ::lseek(in, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole is left
            // No hole finding on this file system: everything is data.
            return copyRange(in, out, position, size, buffer);
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = size;
        // The size was taken before the copy began. If the source has grown since, the range may
        // reach past it and is cut there.
        if (!copyRange(in, out, data, std::min(hole, size), buffer))
            return false;
        position = hole;
    }
    // The length, and with it a hole at the end.
    return ::ftruncate(out, size) == 0;
}

} // namespace

void copyKeepingHoles(const QString& from, const QString& to)
{
    copyKeepingHoles(QFile::encodeName(from), to);
}

void copyKeepingHoles(const QByteArray& source, const QString& to)
{
    const QString from = QFile::decodeName(source);
    const Descriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    struct stat status { };
    if (!in.isValid() || ::fstat(in.get(), &status) != 0)
        throw Core::Error(QStringLiteral("Unable to read “%1”: %2").arg(from, systemError()));
    // The test looks at the opened descriptor, so it concerns the very file that is read
    // afterwards.
    if (!S_ISREG(status.st_mode))
        throw Core::Error(QStringLiteral("Unable to copy “%1”: it is no regular file").arg(from));
    const QByteArray target = QFile::encodeName(to);
    // O_EXCL refuses a name already in use, so the unlink() below can only concern a file created
    // by this call. The mask drops the file type bits from the mode.
    const Descriptor out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777));
    if (!out.isValid())
        throw Core::Error(QStringLiteral("Unable to create “%1”: %2").arg(to, systemError()));
    if (!copyData(in.get(), out.get(), status.st_size)) {
        // Taken before unlink(), which may change errno.
        const QString reason = systemError();
        ::unlink(target.constData());
        throw Core::Error(QStringLiteral("Unable to copy “%1” to “%2”: %3").arg(from, to, reason));
    }
}

qint64 allocatedSize(const QString& path)
{
    return allocatedSize(QFile::encodeName(path));
}

qint64 allocatedSize(const QByteArray& native)
{
    const QString path = QFile::decodeName(native);
    struct stat status { };
    // lstat() measures a link itself, not its target.
    if (::lstat(native.constData(), &status) != 0)
        return 0;
    // st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks are
    // 4096 bytes.
    qint64 total = qint64(status.st_blocks) * 512;
    if (S_ISDIR(status.st_mode)) {
        // The folder's own blocks are already in the total. Links to folders are not entered, so
        // what lies outside the tree is not counted.
        QDirIterator it(
            path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            struct stat entry { };
            if (::lstat(QFile::encodeName(it.next()).constData(), &entry) == 0)
                total += qint64(entry.st_blocks) * 512;
        }
    }
    return total;
}

} // namespace Files
