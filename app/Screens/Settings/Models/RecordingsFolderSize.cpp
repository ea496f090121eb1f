#include "Screens/Settings/Models/RecordingsFolderSize.h"

#include "Core/MainThread.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace RecordingsFolder {

namespace {

const QString kApplicationFolder = QStringLiteral("Orvanta");

// Regular files below `folder`, counted once each; a folder that cannot be
// listed adds nothing.
qint64 sizeOfFiles(const QString& folder)
{
    qint64 total = 0;
    QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        if (info.isDir()) {
            // A document package is one item to the user; what it holds is
            // not a recording.
            if (info.suffix() != QLatin1String("ov"))
                total += sizeOfFiles(info.filePath());
        } else if (info.isFile()) {
            total += info.size();
        }
    }
    return total;
}

} // namespace

QString applicationFolder(const QString& recordingsFolder)
{
    return QDir(recordingsFolder).filePath(kApplicationFolder);
}

QString folderToOpen(const QString& recordingsFolder)
{
    const QString folder = applicationFolder(recordingsFolder);
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return folder;
    QString existing = QFileInfo(folder).absolutePath();
    while (!QFileInfo(existing).isDir()) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            break;
        existing = parent;
    }
    return existing;
}

QString folderText(const QString& recordingsFolder, const QString& sizeText)
{
    QString path = QDir::cleanPath(recordingsFolder);
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + kApplicationFolder + QStringLiteral(" (") + sizeText + u')';
}

QString formattedFolderSize(const QUrl& folder)
{
    if (!folder.isLocalFile())
        return QStringLiteral("Invalid path");
    const QFileInfo info(folder.toLocalFile());
    if (!info.exists())
        return QStringLiteral("0.0 MB");
    if (!info.isDir())
        return QStringLiteral("Not a folder");
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("Error reading");
    const qint64 total = sizeOfFiles(info.filePath());
    if (total == 0)
        return QStringLiteral("0.0 MB");
    return QString::asprintf("%.1f MB", double(total) / 1000000.0);
}

} // namespace RecordingsFolder

RecordingsFolderSize::RecordingsFolderSize(Measure measure, QObject* parent)
    : QObject(parent)
    , m_measure(std::move(measure))
    , m_text(QStringLiteral("Calculating..."))
{
}

void RecordingsFolderSize::update(const QString& recordingsFolder)
{
    const quint64 generation = ++m_generation;
    const QUrl folder = QUrl::fromLocalFile(RecordingsFolder::applicationFolder(recordingsFolder));
    QPointer<RecordingsFolderSize> self(this);
    QThreadPool::globalInstance()->start([self, generation, folder, measure = m_measure] {
        QString text = measure(folder);
        // The pointer is read on the main thread only, where the object lives.
        Core::postToMain([self, generation, text = std::move(text)] {
            if (!self || generation != self->m_generation || text == self->m_text)
                return;
            self->m_text = text;
            Q_EMIT self->textChanged();
        });
    });
}
