#include "Store/Files/AtomicFile.h"

#include "Core/Error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace Store {

namespace {

[[noreturn]] void fail(const QString& path, int error)
{
    throw Core::Error(
        QStringLiteral("Unable to write \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    QByteArray temporary
        = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        fail(path, errno);

    const auto discard = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        fail(path, error);
    };

    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            discard(errno);
        }
        written += n;
    }
    if (::fsync(fd) != 0)
        discard(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail(path, error);
    }
    if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail(path, error);
    }
}

} // namespace Store
