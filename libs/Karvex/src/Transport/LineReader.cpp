#include "Transport/LineReader.h"

#include "Karvex/Error.h"

#include <QLocale>

namespace Karvex {

QString LineReader::decode(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QStringList LineReader::feed(QByteArrayView bytes)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        const QByteArrayView piece = bytes.sliced(start, end - start);
        // However the bytes were cut, a line over the bound is refused.
        if (m_buffer.size() + piece.size() > m_maxLineBytes)
            refuse();
        if (m_buffer.isEmpty()) {
            lines.append(decode(piece));
        } else {
            m_buffer.append(piece);
            lines.append(decode(m_buffer));
            m_buffer.clear();
        }
    }
    if (m_buffer.size() + (bytes.size() - start) > m_maxLineBytes)
        refuse();
    m_buffer.append(bytes.sliced(start));
    return lines;
}

void LineReader::refuse()
{
    m_buffer.clear();
    throw Error(Error::Case::transport,
        QStringLiteral("The server sent a line longer than %1.")
            .arg(QLocale::c().formattedDataSize(m_maxLineBytes, 0, QLocale::DataSizeTraditionalFormat)));
}

std::optional<QString> LineReader::finish()
{
    if (m_buffer.isEmpty())
        return std::nullopt;
    QString last = decode(m_buffer);
    m_buffer.clear();
    return last;
}

} // namespace Karvex
