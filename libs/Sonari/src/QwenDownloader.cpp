#include "Sonari/QwenDownloader.h"

#include "Brelin/HttpExchange.h"
#include "Core/Error.h"

#include <QCryptographicHash>
#include <QDir>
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

// The id git gives the blob of the file at `path`.
QByteArray gitObjectIdOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::Error(QStringLiteral("the downloaded file cannot be read: %1").arg(file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray("blob " + QByteArray::number(file.size()) + '\0'));
    if (!hash.addData(&file))
        throw Core::Error(QStringLiteral("the downloaded file cannot be read: %1").arg(file.errorString()));
    return hash.result().toHex();
}

} // namespace

QwenDownloader::QwenDownloader(QwenVoiceModel::Variant variant)
    : m_variant(variant)
    , m_files(QwenVoiceModel::modelFolder(variant), [variant](std::stop_token stop) {
        const QString repo = QwenVoiceModel::repoId(variant);
        qCInfo(lcQwenDownloader).noquote() << "Reading the files of" << repo;
        const QUrl hub = hubAddress();
        Brelin::HttpExchange::Request request;
        request.url = hub.resolved(QUrl(QStringLiteral("api/models/%1/tree/main").arg(repo)));
        request.method = "GET";
        request.idleTimeout = std::chrono::seconds(30);
        request.maxAnswerBytes = 4 * 1024 * 1024;
        Brelin::HttpExchange::Answer listing;
        try {
            listing = Brelin::HttpExchange::run(request, stop);
        } catch (const Brelin::HttpExchange::Failure& failure) {
            throw Brelin::DownloadError(QStringLiteral("Unable to download: ") + failure.userMessage());
        }
        if (listing.status != 200)
            throw Brelin::DownloadError(
                QStringLiteral("Unable to download: the model hub answered %1 for “%2”.").arg(listing.status).arg(repo));
        try {
            return filesFromListing(listing.body, hub.resolved(QUrl(QStringLiteral("%1/resolve/main/").arg(repo))));
        } catch (const Core::Error& error) {
            qCWarning(lcQwenDownloader).noquote() << "Unusable listing of" << repo << error.userMessage();
            throw Brelin::DownloadError(QStringLiteral("Unable to download: ") + error.userMessage());
        }
    })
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

QList<Brelin::FileSetDownloader::File> QwenDownloader::filesFromListing(const QByteArray& listing, const QUrl& fileBase)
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
    QList<Brelin::FileSetDownloader::File> files;
    for (const QJsonValue entry : doc.array()) {
        const QJsonObject o = entry.toObject();
        const QString path = o.value(QLatin1String("path")).toString();
        // Only plain names at the top of the repository: a listed path never
        // reaches outside the model folder.
        if (o.value(QLatin1String("type")).toString() != u"file" || path.contains(u'/') || path.contains(u'\\')
            || path.startsWith(u'.') || !isWanted(path))
            continue;
        Brelin::FileSetDownloader::File file;
        file.name = path;
        file.url = fileBase.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(path))));
        const QJsonObject lfs = o.value(QLatin1String("lfs")).toObject();
        if (!lfs.isEmpty()) {
            file.size = lfs.value(QLatin1String("size")).toInteger(-1);
            file.sha256 = hex(lfs.value(QLatin1String("oid")).toString(), 64);
            if (file.sha256.isEmpty())
                throw Core::Error(QStringLiteral("the model hub lists no usable checksum for “%1”.").arg(path));
        } else {
            file.size = o.value(QLatin1String("size")).toInteger(-1);
            const QByteArray gitObjectId = hex(o.value(QLatin1String("oid")).toString(), 40);
            if (gitObjectId.isEmpty())
                throw Core::Error(QStringLiteral("the model hub lists no usable checksum for “%1”.").arg(path));
            file.check = [path, gitObjectId](const QString& downloaded) {
                if (gitObjectIdOf(downloaded) != gitObjectId)
                    throw Core::Error(
                        QStringLiteral("“%1” arrived damaged: its checksum is not the one the model hub lists. Try again.")
                            .arg(path));
            };
        }
        if (file.size < 0)
            throw Core::Error(QStringLiteral("the model hub lists no size for “%1”.").arg(path));
        files.append(file);
    }
    using File = Brelin::FileSetDownloader::File;
    const auto has = [&](const auto& test) { return std::any_of(files.begin(), files.end(), test); };
    for (const QString& name : neededFiles())
        if (!has([&](const File& f) { return f.name == name; }))
            throw Core::Error(QStringLiteral("the model's repository lacks “%1”.").arg(name));
    if (!has([](const File& f) { return f.name.endsWith(u".safetensors") && f.size > 0; }))
        throw Core::Error(QStringLiteral("the model's repository holds no weights."));
    std::stable_sort(files.begin(), files.end(),
        [](const File& a, const File& b) { return fetchRank(a.name) < fetchRank(b.name); });
    return files;
}

void QwenDownloader::start(Core::Channel<Brelin::DownloadUpdate> updates)
{
    m_files.start(std::move(updates));
}

void QwenDownloader::cancel()
{
    m_files.cancel();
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
