#include "Transport/LineReader.h"

#include "Karvex/Error.h"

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
        if (m_buffer.isEmpty()) {
            lines.append(decode(piece));
        } else {
            m_buffer.append(piece);
            lines.append(decode(m_buffer));
            m_buffer.clear();
        }
    }
    m_buffer.append(bytes.sliced(start));
    if (m_buffer.size() > maxLineBytes) {
        m_buffer.clear();
        throw Error(Error::Case::transport,
            QStringLiteral("The server sent a line longer than %1 MiB.").arg(maxLineBytes / (1024 * 1024)));
    }
    return lines;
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
