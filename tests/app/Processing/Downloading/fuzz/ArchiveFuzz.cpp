// Feeds arbitrary bytes to the reader of downloaded plug-in archives: it must
// unpack them or refuse them with an error, never crash, read out of bounds
// or write anything outside the folder it was given.
#include "Processing/Downloading/PluginArchive.h"

#include "Core/Error.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir root;
    const QString destination = root.filePath(QStringLiteral("staging"));
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        Downloading::PluginArchive::extract(bytes, destination, QStringLiteral("VideoDownloadPlugin.bundle"));
    } catch (const Core::Error&) {
    }
    // Only the one folder may appear beside nothing else.
    const QStringList made = QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (made != QStringList{QStringLiteral("staging")})
        __builtin_trap();
    const QStringList inside = QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!inside.isEmpty() && inside != QStringList{QStringLiteral("VideoDownloadPlugin.bundle")})
        __builtin_trap();
    return 0;
}
