#pragma once

#include "VoiceEngines/Cloud/UploadBody.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Sonari::VoiceEngines::Cloud {

// A multipart/form-data body (RFC 7578) with a fresh upper-case UUID as its
// boundary: one file part, then text fields, then the closing delimiter.
// Every line ends in CR LF.
class MultipartForm {
public:
    MultipartForm();

    const QByteArray& boundary() const { return m_boundary; }
    // "multipart/form-data; boundary=…"
    QByteArray contentType() const;

    // `fileName` has ", CR, LF and \ percent-encoded, so no name can end the
    // quoted value and add a field or a header.
    void addFile(const QByteArray& name, const QString& fileName, const QByteArray& mimeType,
        const QList<UploadBody::Piece>& data);
    void addField(const QByteArray& name, const QString& value);

    // The pieces of the whole body, closing delimiter included.
    QList<UploadBody::Piece> finish() const;

    static QByteArray quotedFileName(const QString& fileName);

private:
    QByteArray m_boundary;
    QList<UploadBody::Piece> m_pieces;
    QByteArray m_pending; // text not yet made a piece
};

} // namespace Sonari::VoiceEngines::Cloud
