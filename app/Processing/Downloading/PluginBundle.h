#pragma once

#include <QByteArray>
#include <QString>

namespace Downloading {

class ReleaseSignature;

// The installed form of the video-download plug-in: a folder holding
// exactly three files of one yt-dlp release as its project publishes them:
// the program "yt-dlp" (the single-file Python build), the release's
// checksum list "SHA2-256SUMS" and that list's detached OpenPGP signature
// "SHA2-256SUMS.sig". Downloaded code: it runs only after `verify` passed,
// each time.
class PluginBundle {
public:
    static QString programName() { return QStringLiteral("yt-dlp"); }
    static QString checksumsName() { return QStringLiteral("SHA2-256SUMS"); }
    static QString signatureName() { return QStringLiteral("SHA2-256SUMS.sig"); }

    // Checks the list's signature, the program's hash against the list, and
    // that nothing else is there. Throws `Core::Error` saying what failed.
    static void verify(const QString& folder, const ReleaseSignature& signature);

    // The hash that the checksum list `sums` ("<hex>  <name>" lines, as
    // sha256sum writes them) gives for `name`, in lower-case hexadecimal;
    // empty when it names no such file, or names it twice.
    static QByteArray checksumOf(const QByteArray& sums, const QString& name);
};

} // namespace Downloading
