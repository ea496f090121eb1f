#include "Sonari/GgmlVoiceModel.h"

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Whisper.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/HttpDownloader.h"
#include "Brelin/ModelStorage.h"
#include "Brelin/NoOpDownloader.h"
#include "Core/Error.h"
#include "WhisperRuntime/WhisperRuntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>

#include <mutex>

namespace Sonari {

namespace {

Q_LOGGING_CATEGORY(lcGgml, "Sonari.GgmlVoiceModel")

struct Settings {
    std::mutex mutex;
    QString bundleDirectory;
    std::function<QUrl()> repositoryAddress;
};

Settings& settings()
{
    static Settings instance;
    return instance;
}

} // namespace

QString GgmlVoiceModel::variantId(Variant variant)
{
    switch (variant) {
    case Variant::tiny:
        return QStringLiteral("tiny-ggml");
    case Variant::base:
        return QStringLiteral("base-ggml");
    case Variant::small:
        return QStringLiteral("small-ggml");
    case Variant::medium:
        return QStringLiteral("medium-ggml");
    case Variant::medium_distilled:
        return QStringLiteral("distil-medium-ggml");
    case Variant::largeV2:
        return QStringLiteral("large-ggml");
    case Variant::largeV3:
        return QStringLiteral("large-v3-ggml");
    case Variant::largeV3_turbo:
        return QStringLiteral("large-v3-turbo-ggml");
    case Variant::largeV3_q8_turbo:
        return QStringLiteral("large-v3-turbo-q8-ggml");
    case Variant::largeV3_distilled:
        return QStringLiteral("distil-large-v3-ggml");
    case Variant::largeV35_distilled:
        return QStringLiteral("distil-large-v35-ggml");
    }
    return {};
}

GgmlVoiceModel::GgmlVoiceModel(Variant variant, VoiceLanguage language, QString modelName, QString modelDescription,
    std::int64_t sizeInMB, bool isBundled, QString downloadFileName, bool isCancellable)
    : m_variant(variant)
    , m_language(language)
    , m_modelName(std::move(modelName))
    , m_modelDescription(std::move(modelDescription))
    , m_modelId(language == VoiceLanguage::various ? variantId(variant) : variantId(variant) + u'.' + language.code())
    , m_sizeInMB(sizeInMB)
    , m_isBundled(isBundled)
    , m_downloadFileName(std::move(downloadFileName))
    , m_isCancellable(isCancellable)
{
}

QString GgmlVoiceModel::filename() const
{
    const QString language = m_language == VoiceLanguage::various ? QStringLiteral("various") : m_language.code();
    return variantId(m_variant) + u'.' + language + QStringLiteral(".bin");
}

QString GgmlVoiceModel::bundlePath() const
{
    const QString folder = bundleDirectory();
    if (folder.isEmpty())
        return {};
    const QString candidate = QDir(folder).filePath(variantId(m_variant) + QStringLiteral(".various.bin"));
    return QFileInfo(candidate).isFile() ? candidate : QString();
}

bool GgmlVoiceModel::isDownloaded() const
{
    if (m_isBundled && !bundlePath().isEmpty())
        return true;
    return Brelin::ModelStorage::exists(filename());
}

QUrl GgmlVoiceModel::downloadURL() const
{
    return repositoryAddress().resolved(QUrl(m_downloadFileName));
}

QUrl GgmlVoiceModel::localURL() const
{
    if (m_isBundled) {
        if (const QString bundled = bundlePath(); !bundled.isEmpty())
            return QUrl::fromLocalFile(bundled);
    }
    try {
        return QUrl::fromLocalFile(Brelin::ModelStorage::path(filename()));
    } catch (const Brelin::ModelStorage::Error& error) {
        // The model then reads as not downloaded, so nothing opens this.
        qCCritical(lcGgml).noquote() << "Unable to determine path for model:" << m_modelId << error.userMessage();
        return QUrl::fromLocalFile(QStringLiteral("/dev/null"));
    }
}

Brelin::AnyDownloader GgmlVoiceModel::downloader() const
{
    if (m_isBundled && !bundlePath().isEmpty())
        return Brelin::AnyDownloader(Brelin::NoOpDownloader());
    const QUrl source = downloadURL();
    if (source.isEmpty())
        return Brelin::AnyDownloader(Brelin::NoOpDownloader());
    QString target;
    try {
        target = Brelin::ModelStorage::path(filename());
    } catch (const Brelin::ModelStorage::Error& error) {
        qCWarning(lcGgml).noquote() << "No models folder for" << m_modelId << error.userMessage();
        return Brelin::AnyDownloader(Brelin::NoOpDownloader());
    }
    // Checked on the download's worker before it replaces anything, with a
    // copy of this model so the check outlives the catalogue row.
    return Brelin::AnyDownloader(Brelin::HttpDownloader(
        source, target, [model = *this](const QString& path) { model.checkDownloadedFile(path); }));
}

std::optional<QString> GgmlVoiceModel::loadFailure(const QString& path)
{
    std::string reason;
    WhisperRuntime::ContextPtr context(WhisperRuntime::initFromFile(
        QFile::encodeName(path).toStdString(), WhisperRuntime::contextDefaultParams(), &reason));
    if (context)
        return std::nullopt;
    return reason.empty() ? QStringLiteral("the file could not be read") : QString::fromStdString(reason);
}

void GgmlVoiceModel::checkDownloadedFile(const QString& path) const
{
    const qint64 bytes = QFileInfo(path).size();
    // The catalogue's sizes are rounded and some name a file of another
    // precision, so only a file off by more than half is refused here: a
    // web page is, and the runtime's loader catches a cut file.
    const double expected = double(m_sizeInMB) * 1'000'000.0;
    // The catalogue's sizes describe the files of the built-in repository; a
    // repository the user named may hold other builds, so there only the
    // loader decides.
    const bool listedFiles = repositoryAddress() == defaultRepositoryAddress();
    if (listedFiles && m_sizeInMB > 0 && (double(bytes) < expected * 0.5 || double(bytes) > expected * 2.0)) {
        qCWarning(lcGgml).noquote() << "Downloaded file of" << m_modelId << "has" << bytes << "bytes, expected about"
                                    << m_sizeInMB << "MB";
        throw Core::Error(QStringLiteral("the file that arrived (%1) is not “%2”, which is about %3 MB. The network "
                                         "may have sent a login or error page instead. Check your connection and "
                                         "try again.")
                              .arg(QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat),
                                  m_modelName)
                              .arg(m_sizeInMB));
    }
    if (const std::optional<QString> failure = loadFailure(path)) {
        qCWarning(lcGgml).noquote() << "Downloaded file of" << m_modelId << "does not load:" << *failure;
        throw Core::Error(QStringLiteral("the file that arrived is not a usable whisper model (%1). Check your "
                                         "connection and try again.")
                              .arg(*failure));
    }
}

VoiceEngines::AnyEngine GgmlVoiceModel::engine(VoiceLanguage language, const VoiceEngines::Config& config) const
{
    return VoiceEngines::AnyEngine(VoiceEngines::Whisper::make(AnyVoiceModel(*this), language, config));
}

void GgmlVoiceModel::remove() const
{
    Brelin::ModelStorage::remove(filename());
}

void GgmlVoiceModel::setBundleDirectory(const QString& path)
{
    std::lock_guard lock(settings().mutex);
    settings().bundleDirectory = path;
}

QString GgmlVoiceModel::bundleDirectory()
{
    std::lock_guard lock(settings().mutex);
    return settings().bundleDirectory;
}

void GgmlVoiceModel::setRepositoryAddress(std::function<QUrl()> address)
{
    std::lock_guard lock(settings().mutex);
    settings().repositoryAddress = std::move(address);
}

QUrl GgmlVoiceModel::repositoryAddress()
{
    std::function<QUrl()> address;
    {
        std::lock_guard lock(settings().mutex);
        address = settings().repositoryAddress;
    }
    QUrl url = address ? address() : defaultRepositoryAddress();
    if (url.isEmpty())
        url = defaultRepositoryAddress();
    // A folder address, so the file name is added rather than swapped in.
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}

QUrl GgmlVoiceModel::defaultRepositoryAddress()
{
    return QUrl(QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main/"));
}

} // namespace Sonari
