#include "Store/Files/RecordFile.h"

#include "Core/Error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Store {

namespace {
constexpr qint64 readChunkSize = 64 * 1024;
}

QByteArray readRecordFile(const QString& path)
{
    const QFileInfo entry(path);
    if (entry.exists() && !entry.isFile())
        throw Core::Error(QStringLiteral("Unable to read \"%1\": it is no regular file").arg(path));
    const auto tooLarge = [&] {
        return Core::Error(QStringLiteral("Unable to read \"%1\": it is larger than %2 MB, more than any record "
                                          "holds, so it is left unread")
                               .arg(path)
                               .arg(maxRecordFileSize / (1024 * 1024)));
    };
    if (entry.exists() && entry.size() > maxRecordFileSize)
        throw tooLarge();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::Error(QStringLiteral("Unable to read \"%1\": %2").arg(path, file.errorString()));
    // Read by the size measured, not by the limit: a buffer as large as the
    // limit for every record made opening a few thousand jobs spend most of
    // its time mapping and unmapping memory. The file may have grown since
    // it was measured, so reading goes on to its end, within the limit.
    QByteArray bytes;
    qint64 wanted = std::min(entry.size(), maxRecordFileSize) + 1;
    for (;;) {
        const QByteArray chunk = file.read(wanted);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        if (bytes.size() > maxRecordFileSize)
            throw tooLarge();
        wanted = std::min<qint64>(readChunkSize, maxRecordFileSize + 1 - bytes.size());
    }
    if (file.error() != QFileDevice::NoError)
        throw Core::Error(QStringLiteral("Unable to read \"%1\": %2").arg(path, file.errorString()));
    return bytes;
}

} // namespace Store
