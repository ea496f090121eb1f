#include "Features/WatchFolders/Services/ProcessedFiles.h"

#include <sys/stat.h>

namespace WatchFolders {

std::optional<ProcessedFiles::Signature> ProcessedFiles::signatureOf(const QByteArray& path)
{
    struct stat info { };
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return Signature{static_cast<qint64>(info.st_size),
        static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

void ProcessedFiles::begin(const QByteArray& path)
{
    m_inWork = path;
    if (const auto signature = signatureOf(path))
        m_processed.insert(path, *signature);
    else
        m_processed.remove(path);
}

void ProcessedFiles::end()
{
    m_inWork.clear();
}

bool ProcessedFiles::isUnchanged(const QByteArray& path) const
{
    const auto known = m_processed.constFind(path);
    return known != m_processed.cend() && signatureOf(path) == *known;
}

} // namespace WatchFolders
