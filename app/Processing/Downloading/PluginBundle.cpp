/*
 * Decides whether a plug-in folder matches its signed release. "verify" reads the checksum list
 * into memory, has the signature checked over those bytes, takes the program's expected hash from
 * the same bytes, hashes the program and at last compares the folder's contents with the three
 * allowed names. The signature comes first because the hash in the list means nothing until the
 * list itself is confirmed. Each failure throws, so a normal return means that all steps passed.
 */
#include "Processing/Downloading/PluginBundle.h"

#include "Processing/Downloading/ReleaseSignature.h"

#include "Core/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

namespace Downloading {

namespace {

// Bounds both the list and its signature, at 262144 bytes each, before they are read into memory.
constexpr qint64 maxListBytes = 256 * 1024;

[[noreturn]] void untrusted(const QString& reason)
{
    throw Core::Error(QStringLiteral("The download plugin failed its check: ") + reason);
}

void requireRegular(const QString& path)
{
    struct stat info;
    // "lstat" looks at the path itself, so a link fails here even when it points to a regular
    // file.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        untrusted(QStringLiteral("%1 is missing or not a plain file").arg(QFileInfo(path).fileName()));
}

// A regular file, not a link, of at most `limit` bytes.
QByteArray readRegular(const QString& path, qint64 limit)
{
    requireRegular(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        untrusted(QStringLiteral("%1 cannot be read").arg(QFileInfo(path).fileName()));
    if (file.size() > limit)
        untrusted(QStringLiteral("%1 is too large").arg(QFileInfo(path).fileName()));
    return file.read(limit + 1);
}

QByteArray sha256Of(const QString& path)
{
    requireRegular(path);
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        untrusted(QStringLiteral("%1 cannot be read").arg(QFileInfo(path).fileName()));
    // "toHex" writes lower case, the form "checksumOf" returns, so the two can be compared byte
    // for byte.
    return hash.result().toHex();
}

} // namespace

QByteArray PluginBundle::checksumOf(const QByteArray& sums, const QString& name)
{
    static const QRegularExpression line(QStringLiteral("^([0-9A-Fa-f]{64}) [ *](.+)$"));
    QByteArray found;
    for (const QByteArray& raw : sums.split('\n')) {
        // Trimming also drops the carriage return of a CRLF list. After the 64 digits come a space
        // and then a space or "*", sha256sum's marks for text and binary mode. The name must match
        // in full, so a line for "yt-dlp.exe" is passed over when "yt-dlp" is asked for.
        const auto match = line.match(QString::fromUtf8(raw).trimmed());
        if (!match.hasMatch() || match.captured(2) != name)
            continue;
        // Two lines for one name are refused even if their hashes agree.
        if (!found.isEmpty())
            return {};
        found = match.captured(1).toLatin1().toLower();
    }
    return found;
}

void PluginBundle::verify(const QString& folder, const ReleaseSignature& signature)
{
    const QByteArray sums = readRegular(folder + u'/' + checksumsName(), maxListBytes);
    signature.verify(sums, readRegular(folder + u'/' + signatureName(), maxListBytes));
    const QByteArray expected = checksumOf(sums, programName());
    if (expected.isEmpty())
        untrusted(QStringLiteral("the release's checksums do not name %1").arg(programName()));
    if (sha256Of(folder + u'/' + programName()) != expected)
        untrusted(QStringLiteral("%1 does not match the release's checksum").arg(programName()));

    const QSet<QString> allowed{programName(), checksumsName(), signatureName()};
    // Hidden and system entries are asked for too, so a dot file, a subfolder or a broken link
    // also makes the sets differ.
    const QStringList present
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (QSet<QString>(present.cbegin(), present.cend()) != allowed)
        untrusted(QStringLiteral("it holds files the release does not name"));
}

} // namespace Downloading
