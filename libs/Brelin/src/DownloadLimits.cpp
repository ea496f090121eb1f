#include "Brelin/DownloadLimits.h"

#include <QDir>
#include <QLocale>

namespace Brelin {

QString DownloadLimits::sizeBreach(qint64 written, qint64 expected) const
{
    if (written <= maxBytes && expected <= maxBytes)
        return {};
    return QStringLiteral("the file is larger than %1, the most one download may take.")
        .arg(QLocale().formattedDataSize(maxBytes));
}

QString DownloadLimits::roomBreach(const QString& folder, qint64 remaining, qint64 pending) const
{
    const qint64 free = freeSpace ? freeSpace(folder) : -1;
    if (free < 0)
        return {};
    const QLocale locale;
    const QString where = QDir::toNativeSeparators(folder);
    if (remaining > 0 && remaining > free - keepFree) {
        return QStringLiteral("the file needs %1, but only %2 is free in “%3”, of which %4 must stay free. Free some "
                              "space and try again.")
            .arg(locale.formattedDataSize(remaining), locale.formattedDataSize(free), where,
                locale.formattedDataSize(keepFree));
    }
    if (free - pending < keepFree) {
        return QStringLiteral("the disk is almost full: only %1 is free in “%2”. Free some space and try again.")
            .arg(locale.formattedDataSize(free), where);
    }
    return {};
}

} // namespace Brelin
