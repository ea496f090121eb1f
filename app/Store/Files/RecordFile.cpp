#include "Store/Files/RecordFile.h"

#include "Core/Error.h"

#include <QFile>
#include <QFileInfo>

namespace Store {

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
    // The file may have grown since it was measured.
    QByteArray bytes = file.read(maxRecordFileSize + 1);
    if (bytes.size() > maxRecordFileSize)
        throw tooLarge();
    if (file.error() != QFileDevice::NoError)
        throw Core::Error(QStringLiteral("Unable to read \"%1\": %2").arg(path, file.errorString()));
    return bytes;
}

} // namespace Store
