/*
 * Assembles a form body as a list of pieces, so that file data is handed on as it came instead of
 * being copied into one array. Headers and fields gather in m_pending; addFile() turns that text
 * into a piece ahead of the data, and finish() adds what is left.
 */
#include "VoiceEngines/Cloud/Multipart.h"

#include <QUuid>

namespace Sonari::VoiceEngines::Cloud {

MultipartForm::MultipartForm()
    : m_boundary(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1())
{
}

QByteArray MultipartForm::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

QByteArray MultipartForm::quotedFileName(const QString& fileName)
{
    QByteArray quoted;
    for (const char c : fileName.toUtf8()) {
        switch (c) {
        case '"':
            quoted += "%22";
            break;
        case '\r':
            quoted += "%0D";
            break;
        case '\n':
            quoted += "%0A";
            break;
        case '\\':
            quoted += "%5C";
            break;
        default:
            quoted += c;
        }
    }
    return '"' + quoted + '"';
}

void MultipartForm::addFile(
    const QByteArray& name, const QString& fileName, const QByteArray& mimeType, const QList<UploadBody::Piece>& data)
{
    m_pending += "--" + m_boundary + "\r\n";
    m_pending += "Content-Disposition: form-data; name=\"" + name + "\"; filename=" + quotedFileName(fileName) + "\r\n";
    m_pending += "Content-Type: " + mimeType + "\r\n\r\n";
    // The text gathered so far must become a piece before the data to keep the order. The exchange
    // leaves m_pending empty for the line break that ends this part.
    m_pieces.append(std::exchange(m_pending, {}));
    m_pieces.append(data);
    m_pending += "\r\n";
}

void MultipartForm::addField(const QByteArray& name, const QString& value)
{
    m_pending += "--" + m_boundary + "\r\n";
    m_pending += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    m_pending += value.toUtf8() + "\r\n";
}

QList<UploadBody::Piece> MultipartForm::finish() const
{
    QList<UploadBody::Piece> pieces = m_pieces;
    // Works on a copy and leaves m_pending as it is, so a second call gives the same body.
    pieces.append(m_pending + "--" + m_boundary + "--\r\n");
    return pieces;
}

} // namespace Sonari::VoiceEngines::Cloud
