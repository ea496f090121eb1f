#pragma once

#include <QByteArray>
#include <QString>

namespace Downloading {

// The installed form of the video-download plug-in: a folder holding
// exactly the program "yt-dlp", "manifest.json" ({"format":1, "version":
// <stamp>, "files":{name: SHA-256 in hexadecimal}}) and "manifest.sig", an
// Ed25519 signature of the manifest's bytes. Downloaded code: it runs only
// after `verify` passed, each time.
class PluginBundle {
public:
    static QString programName() { return QStringLiteral("yt-dlp"); }

    // Checks the signature against `publicKey` (base64 of the raw 32-byte
    // key or of its DER form, as in a PEM file's body), every file's hash,
    // and that nothing else is there. Returns the manifest's version; throws
    // `Core::Error` saying what failed.
    static qint64 verify(const QString& folder, const QByteArray& publicKey);
    // Throws `Core::Error` when `publicKey` is empty or no Ed25519 key.
    static void checkKey(const QByteArray& publicKey);
};

} // namespace Downloading
