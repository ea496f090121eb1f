#include "Features/Recording/Services/Mp4Fragments.h"

#include <QFile>
#include <QtEndian>

namespace Recording {

Mp4FragmentScan scanMp4Fragments(const QString& path)
{
    Mp4FragmentScan scan;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return scan;
    scan.fileLength = file.size();

    bool moofWaiting = false; // a whole moof whose mdat has not been seen yet
    qint64 offset = 0;
    while (offset + 8 <= scan.fileLength) {
        file.seek(offset);
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        quint64 size = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        if (size == 1) {
            if (header.size() < 16)
                break;
            size = qFromBigEndian<quint64>(header.constData() + 8);
        } else if (size == 0) {
            size = static_cast<quint64>(scan.fileLength - offset);
        }
        if (size < 8 || size > static_cast<quint64>(scan.fileLength - offset))
            break; // cut short: nothing from here on is whole
        const qint64 end = offset + static_cast<qint64>(size);
        if (type == "moof") {
            moofWaiting = true;
        } else if (type == "mdat" && moofWaiting) {
            moofWaiting = false;
            ++scan.fragments;
            scan.wholeLength = end;
        } else if (!moofWaiting) {
            // The header boxes before the first fragment, and the index
            // after the last one of a finished file.
            scan.wholeLength = end;
        }
        offset = end;
    }
    return scan;
}

} // namespace Recording
