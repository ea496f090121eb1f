#include "Processing/Diarization/ONNX.h"

#include "Utilities/FileSystem/Directories.h"

#include "Brelin/HttpTransfer.h"
#include "Core/Error.h"
#include "Ostrel/Ostrel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace {
Q_LOGGING_CATEGORY(lcModels, "orvanta.diarize")
}

namespace Speakers {

namespace {

struct Sources {
    std::mutex lock;
    std::optional<ONNXSource> replaced[2];
};

Sources& sources()
{
    static Sources shared;
    return shared;
}

// The build settings; an empty address stands for the built-in one.
#ifndef ORVANTA_SPEAKER_SEGMENTATION_URL
#define ORVANTA_SPEAKER_SEGMENTATION_URL ""
#endif
#ifndef ORVANTA_SPEAKER_SEGMENTATION_SIZE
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
#ifndef ORVANTA_SPEAKER_SEGMENTATION_FALLBACK_URL
#define ORVANTA_SPEAKER_SEGMENTATION_FALLBACK_URL ""
#endif
#ifndef ORVANTA_SPEAKER_EMBEDDING_FALLBACK_URL
#define ORVANTA_SPEAKER_EMBEDDING_FALLBACK_URL ""
#endif

// Where the models are published, with the size of the published files.
struct Published {
    const char* url;
    qint64 size;
    const char* fallback;
};
constexpr Published publishedSegmentation{
    "https://huggingface.co/csukuangfj/sherpa-onnx-pyannote-segmentation-3-0/resolve/main/model.onnx", 5992913,
    "https://github.com/thewh1teagle/pyannote-rs/releases/download/v0.1.0/segmentation-3.0.onnx"};
constexpr Published publishedEmbedding{
    "https://huggingface.co/csukuangfj/speaker-embedding-models/resolve/main/wespeaker_en_voxceleb_CAM++.onnx",
    29292684, "https://github.com/thewh1teagle/pyannote-rs/releases/download/v0.1.0/wespeaker_en_voxceleb_CAM++.onnx"};

// The build's source where it names one, the published one otherwise; the
// published size counts only for the published address.
ONNXSource configured(const Published& published, const char* url, qint64 size, const char* sha256, const char* fallback)
{
    ONNXSource source;
    const bool own = url[0] != '\0';
    source.url = QUrl(QString::fromUtf8(own ? url : published.url));
    source.size = own ? size : published.size;
    source.sha256 = QByteArray(sha256).toLower();
    source.fallback = QUrl(QString::fromUtf8(fallback[0] != '\0' ? fallback : published.fallback));
    return source;
}

// Files that passed `verify` in this process, with the size and time they
// had then: a file is checked once until it changes.
struct Verified {
    std::mutex lock;
    std::map<QString, std::pair<qint64, QDateTime>> files;

    bool contains(const QString& path)
    {
        const QFileInfo info(path);
        std::lock_guard guard(lock);
        const auto it = files.find(path);
        return it != files.end() && it->second == std::pair(info.size(), info.lastModified());
    }
    void insert(const QString& path)
    {
        const QFileInfo info(path);
        std::lock_guard guard(lock);
        files[path] = {info.size(), info.lastModified()};
    }
};

Verified& verified()
{
    static Verified shared;
    return shared;
}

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
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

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
        return configured(publishedSegmentation, ORVANTA_SPEAKER_SEGMENTATION_URL, ORVANTA_SPEAKER_SEGMENTATION_SIZE,
            ORVANTA_SPEAKER_SEGMENTATION_SHA256, ORVANTA_SPEAKER_SEGMENTATION_FALLBACK_URL);
    return configured(publishedEmbedding, ORVANTA_SPEAKER_EMBEDDING_URL, ORVANTA_SPEAKER_EMBEDDING_SIZE,
        ORVANTA_SPEAKER_EMBEDDING_SHA256, ORVANTA_SPEAKER_EMBEDDING_FALLBACK_URL);
}

ONNXSource ONNX::source() const
{
    auto& shared = sources();
    std::lock_guard guard(shared.lock);
    if (const auto& replaced = shared.replaced[m_case])
        return *replaced;
    return builtInSource(m_case);
}

void ONNX::setSource(Case value, ONNXSource source)
{
    auto& shared = sources();
    std::lock_guard guard(shared.lock);
    source.sha256 = source.sha256.toLower();
    shared.replaced[value] = std::move(source);
    std::lock_guard forget(verified().lock);
    verified().files.clear();
}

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
    try {
        return fetch(from.url, from.size, from.sha256, progress, stop);
    } catch (const std::exception& first) {
        if (from.fallback.isEmpty() || stop.stop_requested())
            throw;
        qCWarning(lcModels).noquote() << "Download of" << fileName() << "failed, trying its second address:" << first.what();
        try {
            return fetch(from.fallback, -1, {}, progress, stop);
        } catch (const std::exception& second) {
            if (stop.stop_requested())
                throw;
            throw Core::Error(QStringLiteral("%1 The second address failed too: %2")
                                  .arg(QString::fromUtf8(first.what()), QString::fromUtf8(second.what())));
        }
    }
}

QString ONNX::fetch(const QUrl& url, qint64 expectedSize, const QByteArray& expectedSha256,
    const std::function<void(double)>& progress, std::stop_token stop) const
{
    if (!isFetchable(url))
        throw Core::Error(QStringLiteral("Unable to download %1: only https addresses are fetched.").arg(fileName()));

    const QString target = localPath();
    const QString partial = Directories::models() + QStringLiteral("/.") + fileName() + QStringLiteral(".download");
    removeQuietly(partial);
    qCInfo(lcModels).noquote() << "Downloading speaker model" << fileName() << "from" << url.host();
    try {
        Brelin::HttpTransfer transfer(url, partial, Brelin::HttpTransfer::Existing::replace);
        transfer.run(
            [&](const Brelin::HttpTransfer::Progress& step) {
                if (progress)
                    progress(step.expected > 0 ? double(step.received) / double(step.expected) : 0.0);
            },
            stop);
    } catch (...) {
        removeQuietly(partial);
        throw;
    }
    const qint64 size = QFileInfo(partial).size();
    if (expectedSize >= 0 && size != expectedSize) {
        removeQuietly(partial);
        throw Core::Error(QStringLiteral("The download of %1 is incomplete or wrong (%2 bytes instead of %3). Try again.")
                              .arg(fileName())
                              .arg(size)
                              .arg(expectedSize));
    }
    if (!expectedSha256.isEmpty() && sha256Of(partial) != expectedSha256) {
        removeQuietly(partial);
        throw Core::Error(
            QStringLiteral("The download of %1 does not match its checksum and was discarded. Try again.").arg(fileName()));
    }
    try {
        verify(partial);
    } catch (const Core::Error& e) {
        removeQuietly(partial);
        throw Core::Error(QStringLiteral("The download of %1 was discarded: %2").arg(fileName(), e.userMessage()));
    }
    std::error_code error;
    std::filesystem::rename(
        std::filesystem::path(QFile::encodeName(partial).toStdString()),
        std::filesystem::path(QFile::encodeName(target).toStdString()), error);
    if (error) {
        removeQuietly(partial);
        throw Core::Error(QStringLiteral("Unable to move item to target: %1").arg(QString::fromStdString(error.message())));
    }
    verified().insert(target);
    return target;
}

void ONNX::verify(const QString& path) const
{
    QString problem;
    try {
        if (m_case == segmentation) {
            Ostrel::segment(std::vector<std::int16_t>(16000, 0), 16000, path);
        } else {
            // A second of a tone: enough frames for every pooling of the
            // embedding models.
            std::vector<std::int16_t> tone(16000);
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = std::int16_t(std::lround(3000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 16000.0)));
            Ostrel::EmbeddingExtractor(path).compute(tone);
        }
        return;
    } catch (const Ostrel::OstrelError& e) {
        problem = e.kind() != Ostrel::OstrelError::Case::noModel && !e.detail().isEmpty() ? e.detail() : e.userMessage();
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    // The runtime names the file by its path; the model's own name reads
    // better, and a download is not yet under it.
    problem.replace(QStringLiteral("Load model from ") + QFileInfo(path).filePath() + QStringLiteral(" failed: "), QString());
    throw Core::Error(QStringLiteral("%1 in %2 cannot be used as a speaker model: %3. Delete it so that it is downloaded again, "
                                     "or replace it with a working copy.")
                          .arg(fileName(), QDir::toNativeSeparators(Directories::models()), problem));
}

QString ONNX::ensure(const std::function<void(double)>& progress, std::stop_token stop) const
{
    if (isPresent())
        return localPath();
    return download(progress, stop);
}

QString ONNX::ensureLoadable(const std::function<void(const QString&)>& load,
    const std::function<void(double)>& progress, std::stop_token stop) const
{
    QString path = ensure(progress, stop);
    if (!verified().contains(path)) {
        try {
            verify(path);
            verified().insert(path);
        } catch (const Core::Error& refused) {
            if (url().isEmpty())
                throw;
            qCWarning(lcModels).noquote() << "Speaker model" << fileName() << "does not load, fetching it again:" << refused.what();
            if (stop.stop_requested())
                throw Core::CancelledError();
            try {
                path = download(progress, stop);
            } catch (const Core::CancelledError&) {
                throw;
            } catch (const std::exception& e) {
                if (stop.stop_requested())
                    throw Core::CancelledError();
                throw Core::Error(refused.userMessage() + QStringLiteral(" Downloading it again failed: ")
                    + QString::fromUtf8(e.what()));
            }
        }
    }
    load(path);
    return path;
}

void ONNX::remove() const
{
    const QString path = localPath();
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Core::Error(QStringLiteral("Unable to delete %1. Check the permissions of %2.")
                              .arg(fileName(), QDir::toNativeSeparators(Directories::models())));
}

} // namespace Speakers
