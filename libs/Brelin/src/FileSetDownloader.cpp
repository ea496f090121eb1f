#include "Brelin/FileSetDownloader.h"

#include "Brelin/HttpExchange.h"
#include "Brelin/HttpTransfer.h"
#include "Brelin/ModelStorage.h"
#include "Core/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

namespace Brelin {

namespace {

Q_LOGGING_CATEGORY(lcFileSet, "Brelin.FileSetDownloader")

// Cut connections resumed within one run before it gives up.
constexpr int resumesPerRun = 3;

QString setFailure(const QString& reason)
{
    return QStringLiteral("Unable to download: ") + reason;
}

QByteArray sha256Of(const QString& path, std::stop_token stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = file.read(block.data(), block.size())) > 0;) {
        if (stop.stop_requested())
            return {};
        hash.addData(QByteArrayView(block.constData(), n));
    }
    return hash.result().toHex();
}

// A quoted or weak entity tag without its decoration, when it is a SHA-256.
QByteArray announcedSha256(const QByteArray& tag)
{
    QByteArray value = tag.trimmed();
    if (value.startsWith("W/"))
        value = value.mid(2);
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(QString::fromLatin1(value)).hasMatch() ? value.toLower() : QByteArray();
}

struct Expected {
    qint64 size = -1;
    QByteArray sha256;
};

// What the server announces of one file, checked against what is pinned.
Expected announced(const FileSetDownloader::File& file, std::stop_token stop)
{
    // Nothing the server could announce would be needed.
    if (file.size >= 0 && (!file.sha256.isEmpty() || file.check))
        return {file.size, file.sha256.toLower()};
    HttpExchange::Request request;
    request.url = file.url;
    request.method = "HEAD";
    request.idleTimeout = std::chrono::seconds(30);
    HttpExchange::Answer answer;
    try {
        answer = HttpExchange::run(request, stop);
    } catch (const HttpExchange::Failure& failure) {
        if (failure.kind() == HttpExchange::Failure::Kind::cancelled)
            throw DownloadError(setFailure(QStringLiteral("the download was cancelled.")));
        throw DownloadError(setFailure(QStringLiteral("%1: %2").arg(file.name, failure.userMessage())));
    }
    if (answer.status >= 400 || answer.status < 200)
        throw DownloadError(
            setFailure(QStringLiteral("the server answered %1 for “%2”.").arg(answer.status).arg(file.name)));
    Expected expected;
    const bool redirected = answer.status >= 300;
    bool known = false;
    const qint64 size
        = (redirected ? answer.header("X-Linked-Size") : answer.header("X-Linked-Size").isEmpty()
                    ? answer.header("Content-Length")
                    : answer.header("X-Linked-Size"))
              .toLongLong(&known);
    if (known)
        expected.size = size;
    expected.sha256 = announcedSha256(answer.header("X-Linked-Etag"));
    if (expected.sha256.isEmpty() && !redirected)
        expected.sha256 = announcedSha256(answer.header("ETag"));
    if (file.size >= 0 && expected.size >= 0 && expected.size != file.size)
        throw DownloadError(setFailure(QStringLiteral("the server offers “%1” with %2 bytes, not the %3 expected.")
                                                .arg(file.name)
                                                .arg(expected.size)
                                                .arg(file.size)));
    if (!file.sha256.isEmpty() && !expected.sha256.isEmpty() && expected.sha256 != file.sha256.toLower())
        throw DownloadError(
            setFailure(QStringLiteral("the server offers another “%1” than the one expected (its checksum differs).")
                                .arg(file.name)));
    if (file.size >= 0)
        expected.size = file.size;
    if (!file.sha256.isEmpty())
        expected.sha256 = file.sha256.toLower();
    return expected;
}

QJsonObject readList(const QString& folder)
{
    QFile list(QDir(folder).filePath(FileSetDownloader::listName()));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(list.readAll()).object();
}

} // namespace

FileSetDownloader::FileSetDownloader(QString folder, QList<File> files)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->folder = std::move(folder);
    m_shared->listing = [files = std::move(files)](std::stop_token) { return files; };
}

FileSetDownloader::FileSetDownloader(QString folder, Listing listing)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->folder = std::move(folder);
    m_shared->listing = std::move(listing);
}

QString FileSetDownloader::listName()
{
    return QStringLiteral("files.json");
}

bool FileSetDownloader::isComplete(const QString& folder, const QStringList& names)
{
    const QJsonObject files = readList(folder).value(QStringLiteral("files")).toObject();
    for (const QString& name : names) {
        const QJsonObject entry = files.value(name).toObject();
        if (entry.isEmpty())
            return false;
        const QFileInfo info(QDir(folder).filePath(name));
        if (!info.isFile() || info.size() != entry.value(QStringLiteral("size")).toInteger(-1))
            return false;
    }
    return true;
}

void FileSetDownloader::cancel()
{
    m_shared->stop.request_stop();
}

void FileSetDownloader::start(Core::Channel<DownloadUpdate> updates)
{
    {
        // A new run after a cancelled one.
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stop.stop_requested())
            m_shared->stop = std::stop_source();
    }
    const std::stop_callback forward(updates.stopToken(), [shared = m_shared] { shared->stop.request_stop(); });
    try {
        run(updates);
    } catch (const DownloadError& error) {
        updates.fail(error);
        return;
    } catch (const ModelStorage::Error& error) {
        updates.fail(error);
        return;
    }
    updates.push(DownloadUpdate::success());
    updates.finish();
}

void FileSetDownloader::run(Core::Channel<DownloadUpdate>& updates)
{
    const std::stop_token stop = m_shared->stop.get_token();
    const QString folder = m_shared->folder;
    if (folder.isEmpty())
        throw DownloadError(QStringLiteral("Unable to move item to target: the folder for speech models is not known yet."));
    const QList<File> files = m_shared->listing(stop);
    if (!QDir().mkpath(folder))
        throw DownloadError(QStringLiteral("Unable to move item to target: cannot create the folder “%1”.").arg(folder));
    for (const File& file : files)
        if (!ModelStorage::isPlainFileName(file.name))
            throw DownloadError(setFailure(QStringLiteral("“%1” is not a valid name for a model file.").arg(file.name)));

    // Everything the server announces first, so that nothing is fetched
    // of a set that cannot be had whole, and the total is known.
    QList<Expected> expected;
    qint64 total = 0;
    for (const File& file : files) {
        expected.append(announced(file, stop));
        total = total < 0 || expected.back().size < 0 ? -1 : total + expected.back().size;
    }
    // A list from an earlier download is void until this one completes.
    QFile::remove(QDir(folder).filePath(listName()));

    QJsonObject listed;
    qint64 done = 0;
    for (qsizetype k = 0; k < files.size(); ++k) {
        const File& file = files[k];
        const Expected& want = expected[k];
        const QString target = QDir(folder).filePath(file.name);
        const auto report = [&](qint64 received) {
            updates.push(total > 0 ? DownloadUpdate::progress(std::min(1.0, double(done + received) / double(total)))
                                   : DownloadUpdate::indeterminate());
        };
        // A file a download already put in place and that still matches.
        const auto matches = [&](const QString& path) {
            try {
                if (file.check)
                    file.check(path);
            } catch (const Core::Error&) {
                return false;
            }
            return want.sha256.isEmpty() || sha256Of(path, stop) == want.sha256;
        };
        const bool present = want.size >= 0 && (!want.sha256.isEmpty() || file.check)
            && QFileInfo(target).size() == want.size && QFileInfo(target).isFile() && matches(target);
        if (!present) {
            HttpTransfer transfer(file.url, target, HttpTransfer::Existing::replace, [&](const QString& path) {
                const qint64 size = QFileInfo(path).size();
                if (want.size >= 0 && size != want.size)
                    throw Core::Error(QStringLiteral("“%1” arrived with %2 bytes instead of %3.")
                                          .arg(file.name)
                                          .arg(size)
                                          .arg(want.size));
                if (!want.sha256.isEmpty() && sha256Of(path, stop) != want.sha256)
                    throw Core::Error(QStringLiteral("“%1” does not match its checksum and was discarded. Try again.")
                                          .arg(file.name));
                if (file.check)
                    file.check(path);
            });
            transfer.setResumable(true);
            // A part as long as the whole file (or longer) has nothing left
            // to ask for; it is checked again from the start.
            if (want.size >= 0 && QFileInfo(transfer.partialPath()).size() >= want.size)
                QFile::remove(transfer.partialPath());
            for (int attempt = 0;; ++attempt) {
                try {
                    transfer.run([&](const HttpTransfer::Progress& progress) { report(progress.received); }, stop);
                    break;
                } catch (const DownloadLimitError&) {
                    throw;
                } catch (const DownloadError& error) {
                    // Only a cut leaves a part to resume from.
                    if (stop.stop_requested() || attempt == resumesPerRun || !QFileInfo::exists(transfer.partialPath()))
                        throw;
                    qCInfo(lcFileSet).noquote() << "Resuming" << file.name << "after:" << error.userMessage();
                }
            }
        }
        const qint64 size = QFileInfo(target).size();
        listed.insert(file.name,
            QJsonObject{{QStringLiteral("size"), size},
                {QStringLiteral("sha256"), QString::fromLatin1(want.sha256.isEmpty() ? sha256Of(target, stop) : want.sha256)}});
        done += want.size >= 0 ? want.size : size;
        report(0);
    }
    QSaveFile list(QDir(folder).filePath(listName()));
    if (!list.open(QIODevice::WriteOnly)
        || list.write(QJsonDocument(QJsonObject{{QStringLiteral("files"), listed}}).toJson()) < 0 || !list.commit())
        throw DownloadError(
            QStringLiteral("Unable to move item to target: cannot write the list of files in “%1”.").arg(folder));
}

} // namespace Brelin
