/*
 * Finds, downloads, checks and deletes the two speaker model files in the models directory. Each
 * model has a source, either built in or set at run time, that names its address, size and
 * checksum. A download goes to a hidden partial file and gets its final name only after the
 * checks, because the presence test looks at nothing but that name. The replaced sources are
 * shared by all instances and guarded by one lock.
 */
#include "Features/Diarization/Services/ONNX.h"

#include "Utilities/FileSystem/Directories.h"

#include "Brelin/HttpTransfer.h"
#include "Core/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>

#include <filesystem>
#include <mutex>
#include <optional>

namespace {
Q_LOGGING_CATEGORY(lcModels, "orvanta.diarize")
}

namespace Speakers {

namespace {

struct Sources {
    std::mutex lock;
    // Indexed by the model case, so the two case values must be 0 and 1; an empty slot means the
    // built-in source applies.
    std::optional<ONNXSource> replaced[2];
};

Sources& sources()
{
    static Sources shared;
    return shared;
}

// The build settings: an empty address unless the build names one.
#ifndef ORVANTA_SPEAKER_SEGMENTATION_URL
#define ORVANTA_SPEAKER_SEGMENTATION_URL ""
#endif
#ifndef ORVANTA_SPEAKER_SEGMENTATION_SIZE
// A negative size switches the size check in download() off, just as an empty checksum skips the
// hash comparison.
#define ORVANTA_SPEAKER_SEGMENTATION_SIZE -1
#endif
#ifndef ORVANTA_SPEAKER_SEGMENTATION_SHA256
#define ORVANTA_SPEAKER_SEGMENTATION_SHA256 ""
#endif
#ifndef ORVANTA_SPEAKER_EMBEDDING_URL
#define ORVANTA_SPEAKER_EMBEDDING_URL ""
#endif
#ifndef ORVANTA_SPEAKER_EMBEDDING_SIZE
#define ORVANTA_SPEAKER_EMBEDDING_SIZE -1
#endif
#ifndef ORVANTA_SPEAKER_EMBEDDING_SHA256
#define ORVANTA_SPEAKER_EMBEDDING_SHA256 ""
#endif

// Accepts https with any host, and http only for localhost or a loopback address such as
// 127.0.0.1.
bool isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return !url.host().isEmpty();
    if (scheme != u"http")
        return false;
    // Plain http only from this machine, where nobody can alter the answer
    // on the way.
    if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Parses literal addresses only and looks up no names, so any other host name gives a null
    // address and is refused.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// Returns lower-case hex, which is why sources lower-case their checksums. An unreadable file
// gives an empty result, which download() treats as a mismatch.
QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

void removeQuietly(const QString& path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

QString ONNX::fileName() const
{
    return m_case == segmentation ? QStringLiteral("segmentation-3.0.onnx")
                                  : QStringLiteral("wespeaker_en_voxceleb_CAM++.onnx");
}

QString ONNX::localPath() const
{
    return Directories::models() + u'/' + fileName();
}

bool ONNX::isPresent() const
{
    return QFileInfo(localPath()).isFile();
}

ONNXSource ONNX::builtInSource(Case value)
{
    if (value == segmentation)
        return ONNXSource{QUrl(QStringLiteral(ORVANTA_SPEAKER_SEGMENTATION_URL)), ORVANTA_SPEAKER_SEGMENTATION_SIZE,
            QByteArray(ORVANTA_SPEAKER_SEGMENTATION_SHA256).toLower()};
    return ONNXSource{QUrl(QStringLiteral(ORVANTA_SPEAKER_EMBEDDING_URL)), ORVANTA_SPEAKER_EMBEDDING_SIZE,
        QByteArray(ORVANTA_SPEAKER_EMBEDDING_SHA256).toLower()};
}

// Returns a copy made under the lock, so a download keeps one consistent address, size and
// checksum even if setSource() runs meanwhile.
ONNXSource ONNX::source() const
{
    auto& shared = sources();
    std::lock_guard guard(shared.lock);
    if (const auto& replaced = shared.replaced[m_case])
        return *replaced;
    return builtInSource(m_case);
}

// A source with an empty address also counts as a replacement and hides the built-in one.
void ONNX::setSource(Case value, ONNXSource source)
{
    auto& shared = sources();
    std::lock_guard guard(shared.lock);
    source.sha256 = source.sha256.toLower();
    shared.replaced[value] = std::move(source);
}

// Only asks whether an address is set; whether it may be fetched is decided in download().
bool ONNX::isObtainable() const
{
    return isPresent() || !url().isEmpty();
}

QString ONNX::missingMessage() const
{
    return QStringLiteral("Speaker model missing: put %1 into %2").arg(fileName(), QDir::toNativeSeparators(Directories::models()));
}

QString ONNX::download(const std::function<void(double)>& progress, std::stop_token stop) const
{
    const ONNXSource from = source();
    if (from.url.isEmpty())
        throw Core::Error(missingMessage());
    if (!isFetchable(from.url))
        throw Core::Error(QStringLiteral("Unable to download %1: only https addresses are fetched.").arg(fileName()));

    const QString target = localPath();
    // Lies in the same directory as the target, so the final rename stays within one file system
    // and needs no copying.
    const QString partial = Directories::models() + QStringLiteral("/.") + fileName() + QStringLiteral(".download");
    removeQuietly(partial);
    qCInfo(lcModels).noquote() << "Downloading speaker model" << fileName();
    try {
        Brelin::HttpTransfer transfer(from.url, partial, Brelin::HttpTransfer::Existing::replace);
        transfer.run(
            [&](const Brelin::HttpTransfer::Progress& step) {
                // Reports 0 while the total is unknown; otherwise 25 of 100 bytes give 0.25.
                if (progress)
                    progress(step.expected > 0 ? double(step.received) / double(step.expected) : 0.0);
            },
            stop);
    } catch (...) {
        // Catches everything the transfer throws, so no partial file stays behind, and passes the
        // exception on unchanged.
        removeQuietly(partial);
        throw;
    }
    const qint64 size = QFileInfo(partial).size();
    // The size is compared first because it needs no reading of the file, unlike the checksum.
    if (from.size >= 0 && size != from.size) {
        removeQuietly(partial);
        throw Core::Error(QStringLiteral("The download of %1 is incomplete or wrong (%2 bytes instead of %3). Try again.")
                              .arg(fileName())
                              .arg(size)
                              .arg(from.size));
    }
    if (!from.sha256.isEmpty() && sha256Of(partial) != from.sha256) {
        removeQuietly(partial);
        throw Core::Error(
            QStringLiteral("The download of %1 does not match its checksum and was discarded. Try again.").arg(fileName()));
    }
    std::error_code error;
    std::filesystem::rename(
        std::filesystem::path(QFile::encodeName(partial).toStdString()),
        std::filesystem::path(QFile::encodeName(target).toStdString()), error);
    if (error) {
        removeQuietly(partial);
        throw Core::Error(QStringLiteral("Unable to move item to target: %1").arg(QString::fromStdString(error.message())));
    }
    return target;
}

QString ONNX::ensure(const std::function<void(double)>& progress, std::stop_token stop) const
{
    if (isPresent())
        return localPath();
    return download(progress, stop);
}

// Gives a file that does not load one more chance with a fresh download. A second failure to load
// goes straight to the caller, so there is no endless loop.
QString ONNX::ensureLoadable(const std::function<void(const QString&)>& load,
    const std::function<void(double)>& progress, std::stop_token stop) const
{
    QString path = ensure(progress, stop);
    try {
        load(path);
        return path;
    } catch (const std::exception& e) {
        // Without an address the file could not be replaced, so it is kept and the original load
        // error is passed on.
        if (url().isEmpty())
            throw;
        qCWarning(lcModels).noquote() << "Speaker model" << fileName() << "does not load, fetching it again:" << e.what();
    }
    // From here on the old file is gone: if the download is stopped or fails, no model is left and
    // the next ensure() fetches it again.
    remove();
    if (stop.stop_requested())
        throw Core::CancelledError();
    path = download(progress, stop);
    load(path);
    return path;
}

// A missing file counts as removed, but one that cannot be deleted throws, unlike in
// removeQuietly().
void ONNX::remove() const
{
    const QString path = localPath();
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Core::Error(QStringLiteral("Unable to delete %1. Check the permissions of %2.")
                              .arg(fileName(), QDir::toNativeSeparators(Directories::models())));
}

} // namespace Speakers
