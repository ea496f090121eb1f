/*
 * Checks a detached OpenPGP signature by running an outside verifier on temporary files. The
 * constructor turns the armoured key into binary once and throws if it cannot, so an existing
 * object holds a decoded key. "verify" writes key, data and signature into a fresh folder, starts
 * the verifier there and reads its machine-readable status lines. Success needs both a normal exit
 * with code 0 and a status line that confirms the signature.
 */
#include "Processing/Downloading/ReleaseSignature.h"

#include "Core/Error.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace Downloading {

namespace {

// How long the verifier may run before it is killed: one minute.
constexpr int verifierTimeoutMs = 60'000;

// The armour's checksum (RFC 4880, 6.1).
quint32 crc24(const QByteArray& bytes)
{
    quint32 crc = 0xB704CEu;
    for (const char c : bytes) {
        // The register is 24 bits wide and each byte enters at its top. A shift can carry into bit
        // 24; the polynomial has that bit set too, so the XOR clears it again.
        crc ^= quint32(quint8(c)) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if (crc & 0x1000000u)
                crc ^= 0x1864CFBu;
        }
    }
    return crc & 0xFFFFFFu;
}

void write(const QString& path, const QByteArray& bytes)
{
    // The file is closed on return, which flushes its buffer before the verifier is started.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw Core::Error(QStringLiteral("Unable to write %1: %2").arg(path, file.errorString()));
}

} // namespace

ReleaseSignature::ReleaseSignature(QString verifier, QByteArray armoredKey)
    : m_verifier(std::move(verifier))
    , m_key(dearmor(armoredKey))
{
}

QByteArray ReleaseSignature::dearmor(const QByteArray& armored)
{
    if (armored.trimmed().isEmpty())
        throw Core::Error(QStringLiteral("No signing key is configured for the download plugin, so it cannot be "
                                         "trusted. Use a build that ships the plugin's release key."));
    const auto refuse = [] {
        throw Core::Error(QStringLiteral("The download plugin's signing key is not an OpenPGP public key block."));
    };
    const QList<QByteArray> lines = armored.split('\n');
    qsizetype at = 0;
    while (at < lines.size() && lines.at(at).trimmed() != "-----BEGIN PGP PUBLIC KEY BLOCK-----")
        ++at;
    if (at == lines.size())
        refuse();
    // Armour headers ("Comment: ...") end at the first empty line.
    for (++at; at < lines.size() && !lines.at(at).trimmed().isEmpty(); ++at) {
        // Base64 has no colon, so a block that lacks the empty line is refused here instead of
        // having its first key lines taken for headers.
        if (!lines.at(at).contains(':'))
            refuse();
    }
    QByteArray body;
    QByteArray checksum;
    bool ended = false;
    // Steps over the empty line. If the text ran out before one was found, the loop does not run,
    // "ended" stays false and the block is refused.
    for (++at; at < lines.size(); ++at) {
        const QByteArray line = lines.at(at).trimmed();
        if (line == "-----END PGP PUBLIC KEY BLOCK-----") {
            ended = true;
            break;
        }
        // The checksum must be the last line before the end mark: once it is set, another line of
        // content, or even an empty one, is refused.
        if (line.startsWith('='))
            checksum = line.mid(1);
        else if (checksum.isEmpty())
            body += line;
        else
            refuse();
    }
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!ended || !decoded || decoded.decoded.isEmpty())
        refuse();
    if (!checksum.isEmpty()) {
        const auto sum = QByteArray::fromBase64Encoding(checksum, QByteArray::AbortOnBase64DecodingErrors);
        if (!sum || sum.decoded.size() != 3)
            refuse();
        // The three bytes are joined with the highest first: B7, 04, CE become 0xB704CE.
        const quint32 expected
            = quint32(quint8(sum.decoded[0])) << 16 | quint32(quint8(sum.decoded[1])) << 8 | quint8(sum.decoded[2]);
        if (expected != crc24(decoded.decoded))
            refuse();
    }
    return decoded.decoded;
}

void ReleaseSignature::verify(const QByteArray& data, const QByteArray& signature) const
{
    // The folder and the copies in it are deleted when this object goes out of scope, also on a
    // throw.
    QTemporaryDir home;
    if (!home.isValid())
        throw Core::Error(
            QStringLiteral("Unable to make a folder to check the download plugin in: %1").arg(home.errorString()));
    const QString keyring = home.filePath(QStringLiteral("release-key.gpg"));
    const QString signed_ = home.filePath(QStringLiteral("signed"));
    const QString detached = home.filePath(QStringLiteral("signed.sig"));
    write(keyring, m_key);
    write(signed_, data);
    write(detached, signature);

    QProcess verifier;
    // Status lines arrive on standard output (descriptor 1); keeping standard error apart stops
    // its messages from breaking into them.
    verifier.setProcessChannelMode(QProcess::SeparateChannels);
    verifier.start(m_verifier,
        {QStringLiteral("--homedir"), home.path(), QStringLiteral("--keyring"), keyring, QStringLiteral("--status-fd"),
            QStringLiteral("1"), QStringLiteral("--"), detached, signed_},
        QIODevice::ReadOnly);
    if (!verifier.waitForStarted())
        throw Core::Error(QStringLiteral("The signature checker %1 cannot be run (%2). Install the package gpgv.")
                              .arg(m_verifier, verifier.errorString()));
    if (!verifier.waitForFinished(verifierTimeoutMs)) {
        // After the kill, the second wait collects the ended process before its object is
        // destroyed.
        verifier.kill();
        verifier.waitForFinished();
        throw Core::Error(QStringLiteral("The signature checker %1 did not finish.").arg(m_verifier));
    }
    const auto refuse = [] {
        throw Core::Error(
            QStringLiteral("The download plugin failed its check: its signature does not match the release key"));
    };
    bool good = false;
    for (const QByteArray& line : verifier.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("[GNUPG:] "))
            continue;
        // The prefix is 9 characters long, so "[GNUPG:] VALIDSIG 12AB" leaves "VALIDSIG 12AB",
        // whose first word is the status.
        const QByteArray status = line.mid(9).split(' ').value(0);
        // Does not end the loop: a bad status on a later line, as with several signatures in one
        // file, must still refuse.
        if (status == "VALIDSIG")
            good = true;
        else if (status == "BADSIG" || status == "ERRSIG" || status == "EXPSIG" || status == "EXPKEYSIG"
            || status == "REVKEYSIG" || status == "NO_PUBKEY")
            refuse();
    }
    if (verifier.exitStatus() != QProcess::NormalExit || verifier.exitCode() != 0 || !good)
        refuse();
}

} // namespace Downloading
