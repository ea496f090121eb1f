#include "Sonari/QwenDownloader.h"

#include "Brelin/HttpExchange.h"
#include "Brelin/HttpTransfer.h"
#include "Core/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <mutex>

namespace Sonari {

namespace {

Q_LOGGING_CATEGORY(lcQwenDownloader, "Sonari.QwenDownloader")

// Files the runtime reads besides the weights.
const QStringList& neededFiles()
{
    static const QStringList names
        = {QStringLiteral("config.json"), QStringLiteral("vocab.json"), QStringLiteral("merges.txt")};
    return names;
}

bool isWanted(const QString& name)
{
    return neededFiles().contains(name) || name == u"tokenizer_config.json" || name.endsWith(u".safetensors")
        || name.endsWith(u".safetensors.index.json");
}

// Weights first, the configuration last: its presence marks a whole folder.
int fetchRank(const QString& name)
{
    if (name.endsWith(u".safetensors"))
        return 0;
    if (name == u"config.json")
        return 2;
    return 1;
}

struct HubSettings {
    std::mutex mutex;
    std::function<QUrl()> address;
};

HubSettings& hubSettings()
{
    static HubSettings settings;
    return settings;
}

QByteArray hashOf(const QString& path, QCryptographicHash::Algorithm algorithm, const QByteArray& prefix = {})
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::Error(QStringLiteral("the downloaded file cannot be read: %1").arg(file.errorString()));
    QCryptographicHash hash(algorithm);
    hash.addData(prefix);
    if (!hash.addData(&file))
        throw Core::Error(QStringLiteral("the downloaded file cannot be read: %1").arg(file.errorString()));
    return hash.result().toHex();
}

// Throws when the complete file at `path` is not the one the listing names.
void checkFile(const QString& path, const QwenDownloader::RemoteFile& file)
{
    const qint64 size = QFileInfo(path).size();
    if (size != file.size)
        throw Core::Error(QStringLiteral("“%1” arrived with %2 bytes, but the model hub lists %3. Try again.")
                              .arg(file.path)
                              .arg(size)
                              .arg(file.size));
    const bool matches = !file.sha256.isEmpty()
        ? hashOf(path, QCryptographicHash::Sha256) == file.sha256
        : hashOf(path, QCryptographicHash::Sha1, "blob " + QByteArray::number(size) + '\0') == file.gitObjectId;
    if (!matches)
        throw Core::Error(
            QStringLiteral("“%1” arrived damaged: its checksum is not the one the model hub lists. Try again.")
                .arg(file.path));
}

} // namespace

struct QwenDownloader::Shared {
    std::mutex mutex;
    bool running = false;
    bool cancelled = false;
    Brelin::HttpTransfer* transfer = nullptr; // the running one
};

QwenDownloader::QwenDownloader(QwenVoiceModel::Variant variant)
    : m_variant(variant)
    , m_shared(std::make_shared<Shared>())
{
}

void QwenDownloader::setHubAddress(std::function<QUrl()> address)
{
    std::lock_guard lock(hubSettings().mutex);
    hubSettings().address = std::move(address);
}

QUrl QwenDownloader::hubAddress()
{
    std::function<QUrl()> address;
    {
        std::lock_guard lock(hubSettings().mutex);
        address = hubSettings().address;
    }
    QUrl url = address ? address() : QUrl();
    if (url.isEmpty())
        url = QUrl(QStringLiteral("https://huggingface.co/"));
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}

QList<QwenDownloader::RemoteFile> QwenDownloader::filesFromListing(const QByteArray& listing)
{
    const QJsonDocument doc = QJsonDocument::fromJson(listing);
    if (!doc.isArray())
        throw Core::Error(QStringLiteral("the model hub's list of the model's files cannot be read."));
    const auto hex = [](const QString& text, int length) {
        const QByteArray bytes = text.toLatin1().toLower();
        const bool ok = bytes.size() == length
            && std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        return ok ? bytes : QByteArray();
    };
    QList<RemoteFile> files;
    for (const QJsonValue entry : doc.array()) {
        const QJsonObject o = entry.toObject();
        const QString path = o.value(QLatin1String("path")).toString();
        // Only plain names at the top of the repository: a listed path never
        // reaches outside the model folder.
        if (o.value(QLatin1String("type")).toString() != u"file" || path.contains(u'/') || path.contains(u'\\')
            || path.startsWith(u'.') || !isWanted(path))
            continue;
        RemoteFile file;
        file.path = path;
        const QJsonObject lfs = o.value(QLatin1String("lfs")).toObject();
        if (!lfs.isEmpty()) {
            file.size = lfs.value(QLatin1String("size")).toInteger(-1);
            file.sha256 = hex(lfs.value(QLatin1String("oid")).toString(), 64);
            if (file.sha256.isEmpty())
                throw Core::Error(QStringLiteral("the model hub lists no usable checksum for “%1”.").arg(path));
        } else {
            file.size = o.value(QLatin1String("size")).toInteger(-1);
            file.gitObjectId = hex(o.value(QLatin1String("oid")).toString(), 40);
            if (file.gitObjectId.isEmpty())
                throw Core::Error(QStringLiteral("the model hub lists no usable checksum for “%1”.").arg(path));
        }
        if (file.size < 0)
            throw Core::Error(QStringLiteral("the model hub lists no size for “%1”.").arg(path));
        files.append(file);
    }
    const auto has = [&](const auto& test) { return std::any_of(files.begin(), files.end(), test); };
    for (const QString& name : neededFiles())
        if (!has([&](const RemoteFile& f) { return f.path == name; }))
            throw Core::Error(QStringLiteral("the model's repository lacks “%1”.").arg(name));
    if (!has([](const RemoteFile& f) { return f.path.endsWith(u".safetensors") && f.size > 0; }))
        throw Core::Error(QStringLiteral("the model's repository holds no weights."));
    std::stable_sort(files.begin(), files.end(),
        [](const RemoteFile& a, const RemoteFile& b) { return fetchRank(a.path) < fetchRank(b.path); });
    return files;
}

void QwenDownloader::start(Core::Channel<Brelin::DownloadUpdate> updates)
{
    const QString repo = QwenVoiceModel::repoId(m_variant);
    qCInfo(lcQwenDownloader).noquote() << "Starting Qwen model download:" << repo;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->running = true;
        m_shared->cancelled = false;
    }
    const auto stopped = [this] {
        std::lock_guard lock(m_shared->mutex);
        m_shared->running = false;
        m_shared->transfer = nullptr;
    };
    try {
        const QUrl hub = hubAddress();
        Brelin::HttpExchange::Request listingRequest;
        listingRequest.url = hub.resolved(QUrl(QStringLiteral("api/models/%1/tree/main").arg(repo)));
        listingRequest.method = "GET";
        listingRequest.idleTimeout = std::chrono::seconds(30);
        listingRequest.maxAnswerBytes = 4 * 1024 * 1024;
        Brelin::HttpExchange::Answer listing;
        try {
            listing = Brelin::HttpExchange::run(listingRequest, updates.stopToken());
        } catch (const Brelin::HttpExchange::Failure& failure) {
            throw Brelin::DownloadError(QStringLiteral("Unable to download: ") + failure.userMessage());
        }
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->cancelled)
                throw Brelin::DownloadError(QStringLiteral("Unable to download: the download was cancelled."));
        }
        if (listing.status != 200)
            throw Brelin::DownloadError(
                QStringLiteral("Unable to download: the model hub answered %1 for “%2”.").arg(listing.status).arg(repo));
        const QList<RemoteFile> files = filesFromListing(listing.body);

        const QString folder = QwenVoiceModel::modelFolder(m_variant);
        if (!QDir().mkpath(folder))
            throw Brelin::DownloadError(QStringLiteral("Unable to move item to target: cannot make “%1”.").arg(folder));
        qint64 total = 0;
        for (const RemoteFile& f : files)
            total += f.size;
        qint64 done = 0;
        for (const RemoteFile& f : files) {
            const QString target = QDir(folder).filePath(f.path);
            // In place files were checked before they took their place.
            if (QFileInfo(target).size() == f.size && QFileInfo(target).isFile()) {
                done += f.size;
                continue;
            }
            const QUrl source = hub.resolved(QUrl(QStringLiteral("%1/resolve/main/%2").arg(repo, f.path)));
            Brelin::HttpTransfer transfer(source, target, Brelin::HttpTransfer::Existing::replace,
                [f](const QString& path) { checkFile(path, f); });
            transfer.setResumable(true);
            {
                std::lock_guard lock(m_shared->mutex);
                if (m_shared->cancelled)
                    transfer.cancel();
                m_shared->transfer = &transfer;
            }
            try {
                transfer.run(
                    [&](const Brelin::HttpTransfer::Progress& p) {
                        if (total > 0)
                            updates.push(Brelin::DownloadUpdate::progress(
                                std::clamp(double(done + p.received) / double(total), 0.0, 1.0)));
                    },
                    updates.stopToken());
            } catch (...) {
                stopped();
                throw;
            }
            {
                std::lock_guard lock(m_shared->mutex);
                m_shared->transfer = nullptr;
            }
            done += f.size;
        }
    } catch (const Core::Error& error) {
        stopped();
        qCWarning(lcQwenDownloader).noquote() << "Qwen model download failed:" << error.userMessage();
        if (dynamic_cast<const Brelin::DownloadError*>(&error))
            updates.fail(std::current_exception());
        else
            updates.fail(Brelin::DownloadError(QStringLiteral("Unable to download: ") + error.userMessage()));
        return;
    }
    stopped();
    updates.push(Brelin::DownloadUpdate::success());
    updates.finish();
    qCInfo(lcQwenDownloader).noquote() << "Qwen model download complete:" << repo;
}

void QwenDownloader::cancel()
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->running)
        return;
    m_shared->cancelled = true;
    if (m_shared->transfer)
        m_shared->transfer->cancel();
}

bool QwenDownloader::downloaded(QwenVoiceModel::Variant variant)
{
    const QDir folder(QwenVoiceModel::modelFolder(variant));
    if (!folder.exists())
        return false;
    for (const QString& name : neededFiles())
        if (!QFileInfo(folder.filePath(name)).isFile())
            return false;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files);
    return std::any_of(entries.begin(), entries.end(),
        [](const QFileInfo& e) { return e.suffix() == u"safetensors" && e.size() > 0; });
}

void QwenDownloader::remove(QwenVoiceModel::Variant variant)
{
    QDir folder(QwenVoiceModel::modelFolder(variant));
    if (!folder.exists())
        return;
    if (!folder.removeRecursively())
        throw Core::Error(QStringLiteral("Unable to remove “%1”. Check that you may write there.").arg(folder.path()));
}

} // namespace Sonari
