#include "Processing/Downloading/YtDlpPluginManager.h"

#include "Processing/Downloading/PluginBundle.h"
#include "Processing/Downloading/ReleaseSignature.h"
#include "Processing/Downloading/YtDlpDownloader.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/URL/URL.h"

#include "Brelin/HttpExchange.h"
#include "Brelin/HttpTransfer.h"
#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>
#include <stop_token>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace Downloading {

namespace {
Q_LOGGING_CATEGORY(lcDownloader, "orvanta.downloader")

const QString installingStage = QStringLiteral("Installing...");

// One process works on the plug-in folder at a time: installs, clean-ups
// and the check before a run.
std::mutex& folderMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString staged(const YtDlpPluginManager::Config& config)
{
    return config.folder + u'/' + config.baseName + QStringLiteral(".staging");
}

QString retired(const YtDlpPluginManager::Config& config)
{
    return config.folder + u'/' + config.baseName + QStringLiteral(".old");
}

// "<releases>/download/<version>/<name>"; the version passed
// `stampOfVersion`, so it is plain digits and dots.
QUrl releaseFile(const YtDlpPluginManager::Config& config, const QString& version, const QString& name)
{
    QUrl url = config.releasesURL;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/download/") + version + u'/' + name);
    return url;
}

// What the program says its version is: the first line it prints for
// "--version"; empty when it cannot be run or fails.
QString askVersion(const QString& interpreter, const QString& program)
{
    QProcess process;
    process.start(interpreter, {QStringLiteral("-I"), program, QStringLiteral("--version")}, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return {};
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

QByteArray releaseKey()
{
    QFile file(QStringLiteral(":/orvanta/plugins/yt-dlp-release-key.asc"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDownloader, "The download plugin's release key is missing from the resources");
        return {};
    }
    return file.readAll();
}

bool removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

// Everything in the plug-in folder, hidden items too: a stray half-written
// file is as much a leftover as any other.
void removeEverything(const QString& folder)
{
    const QStringList entries
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!removeItem(folder + u'/' + entry))
            qCWarning(lcDownloader, "Error during cleanup: %s", qUtf8Printable(QStringLiteral("unable to remove ") + entry));
    }
}

// Only https leaves the machine; plain http is for the loopback host.
bool isSecure(const QUrl& url)
{
    return URL::serverAddress(url.toString()) && !URL::travelsUnencrypted(url);
}

void checkAddress(const QUrl& url)
{
    if (isSecure(url))
        return;
    throw Core::Error(QStringLiteral("The download plugin's address %1 is not a secure (https) address.")
                          .arg(url.toDisplayString()));
}

bool sameHost(const QUrl& one, const QUrl& other)
{
    const auto port = [](const QUrl& url) { return url.port(url.scheme().toLower() == u"https" ? 443 : 80); };
    return one.host().compare(other.host(), Qt::CaseInsensitive) == 0 && port(one) == port(other);
}

// Far above what any of a release's files weighs: a server that sends
// without end fills neither the disk nor the time.
constexpr qint64 largestReleaseFile = qint64(64) << 20;

void download(const QUrl& source, const QString& target, std::stop_token stop,
    const std::function<void(double)>& report)
{
    checkAddress(source);
    Brelin::HttpTransfer transfer(source, target, Brelin::HttpTransfer::Existing::replace);
    // The release host may hand a file over to its file storage on another
    // host: its own redirects are followed, and the one it answers with to
    // that storage, but nothing the storage sends on, so no host on the way
    // can take the download anywhere else.
    transfer.setRedirectRule(
        [source](const QUrl& from, const QUrl& to) { return sameHost(from, source) && isSecure(to); });
    Brelin::DownloadLimits limits;
    limits.maxBytes = largestReleaseFile;
    transfer.setLimits(limits);
    transfer.run(
        [&report](const Brelin::HttpTransfer::Progress& step) {
            if (step.expected > 0)
                report(double(step.received) / double(step.expected));
        },
        stop);
}

void reportOn(const QPointer<Quillon::Activity>& activity, std::function<void(Quillon::Activity&)> change)
{
    Core::postToMain([activity, change = std::move(change)] {
        if (activity)
            change(*activity);
    });
}

// The running installs, so a clean-up can stop them first.
struct Running {
    std::mutex mutex;
    std::vector<std::weak_ptr<std::stop_source>> operations;
};

Running& running()
{
    static Running list;
    return list;
}

} // namespace

struct YtDlpPluginManager::Operation final : Quillon::Cancellable {
    std::shared_ptr<std::stop_source> stop = std::make_shared<std::stop_source>();
    QPointer<Quillon::Activity> activity;

    void cancel() override { stop->request_stop(); }
};

YtDlpPluginManager::Config YtDlpPluginManager::applicationConfig()
{
    const AppInfo info = AppInfo::main();
    Config config;
    config.releasesURL = info.downloaderUrl();
    config.latestURL = info.downloaderTimestampUrl();
    config.folder = Directories::plugIns();
    config.baseName = info.stringFrom(QStringLiteral("PluginName")).value_or(QStringLiteral("VideoDownloadPlugin"));
    config.signingKey = releaseKey();
    config.verifier = QStringLiteral("/usr/bin/gpgv");
    config.systemProgram = QStringLiteral("/usr/bin/yt-dlp");
    config.interpreter = YtDlpDownloader::defaultInterpreter();
    config.downloadsRoot = Directories::cache() + QStringLiteral("/Downloads");
    return config;
}

YtDlpPluginManager::YtDlpPluginManager(Config config)
    : m_config(std::move(config))
{
}

YtDlpPluginManager::~YtDlpPluginManager() = default;

QString YtDlpPluginManager::bundlePath() const
{
    return m_config.folder + u'/' + m_config.baseName + QStringLiteral(".bundle");
}

QString YtDlpPluginManager::markerPath() const
{
    return m_config.folder + u'/' + m_config.baseName + QStringLiteral(".timestamp");
}

qint64 YtDlpPluginManager::parseStamp(const QByteArray& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = QString::fromUtf8(text).trimmed();
    if (!number.match(trimmed).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? value : 0;
}

qint64 YtDlpPluginManager::stampOfVersion(const QString& version)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})\\.(\\d{2})\\.(\\d{2})(?:\\.(\\d{1,5}))?$"));
    const auto match = form.match(version);
    if (!match.hasMatch())
        return 0;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const qint64 revision = match.captured(4).toLongLong();
    if (!day.isValid() || revision >= 86'400)
        return 0;
    return QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + revision;
}

QString YtDlpPluginManager::versionOfStamp(qint64 stamp)
{
    if (stamp <= 0)
        return {};
    const qint64 revision = stamp % 86'400;
    const QDate date = QDateTime::fromSecsSinceEpoch(stamp - revision, Qt::UTC).date();
    const QString day = date.toString(QStringLiteral("yyyy.MM.dd"));
    const QString version = revision == 0 ? day : day + u'.' + QString::number(revision);
    return stampOfVersion(version) == stamp ? version : QString();
}

QString YtDlpPluginManager::publishedVersion(const Config& config, std::stop_token stop)
{
    checkAddress(config.latestURL);
    Brelin::HttpExchange::Request request;
    request.url = config.latestURL;
    request.method = "GET";
    request.idleTimeout = std::chrono::seconds(30);
    request.deadline = std::chrono::seconds(60);
    request.maxAnswerBytes = 1024 * 1024;
    const Brelin::HttpExchange::Answer answer = Brelin::HttpExchange::run(request, std::move(stop));
    // Only the version is taken from the answer: the files are fetched from
    // addresses built here, never from wherever the server points.
    const QUrl location = config.latestURL.resolved(QUrl(QString::fromUtf8(answer.header("Location"))));
    const QStringList parts = location.path().split(u'/');
    const qsizetype n = parts.size();
    const QString version = n >= 3 && parts.at(n - 3) == QStringLiteral("download") ? parts.at(n - 2) : QString();
    if (answer.status / 100 != 3 || stampOfVersion(version) == 0)
        throw Core::Error(
            QStringLiteral("The download plugin's release address %1 names no release (it answered %2).")
                .arg(config.latestURL.toDisplayString())
                .arg(answer.status));
    return version;
}

bool YtDlpPluginManager::systemProgramTrusted() const
{
    if (m_config.systemProgram.isEmpty())
        return false;
    struct stat info;
    if (::stat(QFile::encodeName(m_config.systemProgram).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

qint64 YtDlpPluginManager::systemVersion() const
{
    // Asking the program costs a Python start, so its answer is kept while
    // the file stays the same.
    struct Known {
        QDateTime modified;
        qint64 version = 0;
    };
    static std::mutex mutex;
    static QHash<QString, Known> known;
    const QString& path = m_config.systemProgram;
    const QDateTime modified = QFileInfo(path).lastModified();
    {
        std::lock_guard lock(mutex);
        const auto it = known.constFind(path);
        if (it != known.cend() && it->modified == modified)
            return it->version;
    }
    const qint64 version = stampOfVersion(askVersion(m_config.interpreter, path));
    if (version == 0)
        qCWarning(lcDownloader, "Unable to read the version of %s", qUtf8Printable(path));
    std::lock_guard lock(mutex);
    known.insert(path, {modified, version});
    return version;
}

bool YtDlpPluginManager::isPluginPresent() const
{
    return QFileInfo::exists(markerPath()) || systemProgramTrusted();
}

bool YtDlpPluginManager::isSystemPlugin() const
{
    return !QFileInfo::exists(markerPath()) && systemProgramTrusted();
}

QString YtDlpPluginManager::programVersion() const
{
    return isPluginPresent() ? versionOfStamp(currentPluginVersion()) : QString();
}

// The system's program is not counted: nothing of it was installed here, and
// its file is often only a launcher of a package elsewhere.
std::optional<qint64> YtDlpPluginManager::installedSizeBytes() const
{
    if (!QFileInfo(bundlePath()).isDir())
        return std::nullopt;
    qint64 total = 0;
    QDirIterator walk(bundlePath(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        total += walk.fileInfo().size();
    }
    return total;
}

qint64 YtDlpPluginManager::currentPluginVersion() const
{
    const QString marker = markerPath();
    if (!QFileInfo::exists(marker))
        return systemProgramTrusted() ? systemVersion() : 0;
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDownloader, "Unable to read current installed version of the plugin: %s",
            qUtf8Printable(file.errorString()));
        return 0;
    }
    const QByteArray text = file.read(4096);
    const qint64 version = parseStamp(text);
    if (version == 0)
        qCWarning(lcDownloader, "Unable to read plugin version string: %s", qUtf8Printable(QString::fromUtf8(text).trimmed()));
    return version;
}

std::shared_ptr<Quillon::Cancellable> YtDlpPluginManager::checkIsUpdateAvailable(
    QPointer<Quillon::Activity> progress, std::function<void(bool)> done)
{
    auto operation = std::make_shared<Operation>();
    operation->activity = progress;
    const Config config = m_config;
    std::thread([operation, config, done = std::move(done)]() mutable {
        std::optional<qint64> published;
        try {
            published = stampOfVersion(publishedVersion(config, operation->stop->get_token()));
        } catch (const std::exception& error) {
            qCWarning(lcDownloader, "Unable to check if update is available: %s", error.what());
        }
        reportOn(operation->activity, [](Quillon::Activity& a) { a.progressTo(1.0); });
        Core::postToMain([operation, config, published, done = std::move(done)] {
            const bool available = published && !operation->stop->stop_requested()
                && *published > YtDlpPluginManager(config).currentPluginVersion();
            if (operation->activity)
                operation->activity->progressTo(Quillon::Status::done());
            done(available);
        });
    }).detach();
    return operation;
}

std::shared_ptr<Quillon::Cancellable> YtDlpPluginManager::installPlugin(QPointer<Quillon::Activity> progress, Done done)
{
    return startInstall(std::move(progress), std::move(done), false);
}

std::shared_ptr<Quillon::Cancellable> YtDlpPluginManager::upgradePlugin(QPointer<Quillon::Activity> progress, Done done)
{
    if (progress)
        progress->progressTo(Quillon::Status::active(), Quillon::Stage::stage(QStringLiteral("Upgrading plugin...")));
    return startInstall(std::move(progress), std::move(done), true);
}

std::shared_ptr<Quillon::Cancellable> YtDlpPluginManager::startInstall(
    QPointer<Quillon::Activity> progress, Done done, bool upgrade)
{
    auto operation = std::make_shared<Operation>();
    operation->activity = progress;
    if (progress) {
        progress->progressTo(Quillon::Status::active());
        progress->progressTo(Quillon::Stage::substage(installingStage, 0.9));
    }
    {
        std::lock_guard lock(running().mutex);
        auto& list = running().operations;
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& weak) { return weak.expired(); }), list.end());
        list.push_back(operation->stop);
    }
    // The work holds its own copy of the manager: the caller may let go of it.
    std::thread([worker = YtDlpPluginManager(m_config), operation, upgrade, done = std::move(done)]() mutable {
        std::exception_ptr error;
        try {
            worker.install(*operation, upgrade);
        } catch (...) {
            error = operation->stop->stop_requested() ? std::make_exception_ptr(Core::CancelledError())
                                                      : std::current_exception();
        }
        Core::postToMain([operation, error, done = std::move(done)] {
            if (!error) {
                Analytics::instance().track(QStringLiteral("App_Plugin_install_success"));
                if (operation->activity)
                    operation->activity->progressTo(Quillon::Status::done());
            } else if (!operation->stop->stop_requested()) {
                const QString message = Core::messageOf(error);
                qCWarning(lcDownloader, "Error while installing plugin: %s", qUtf8Printable(message));
                Analytics::instance().trackError(
                    QStringLiteral("plugin-install-failed"), message, {{QString(), QString()}});
            }
            done(error);
        });
    }).detach();
    return operation;
}

void YtDlpPluginManager::install(Operation& operation, bool upgrade) const
{
    const std::stop_token stop = operation.stop->get_token();
    const QPointer<Quillon::Activity> activity = operation.activity;
    std::lock_guard lock(folderMutex());
    if (stop.stop_requested())
        throw Core::CancelledError();
    // Refused before anything is fetched: without a key nothing can pass.
    const ReleaseSignature signature(m_config.verifier, m_config.signingKey);

    const QString staging = staged(m_config);
    const QString old = retired(m_config);
    const QString bundle = bundlePath();
    const QString marker = markerPath();
    const QString stagedMarker = staging + u'/' + QFileInfo(marker).fileName();
    const QString stagedBundle = staging + u'/' + QFileInfo(bundle).fileName();
    const auto leftovers = [&] {
        removeItem(staging);
        // An interrupted swap puts the version that was installed back.
        if (QFileInfo::exists(old) && !QFileInfo::exists(bundle))
            QDir().rename(old, bundle);
        removeItem(old);
    };
    const auto report = [activity](double fraction) {
        reportOn(activity, [fraction](Quillon::Activity& a) { a.progressTo(fraction); });
    };

    if (upgrade)
        leftovers();
    else
        removeEverything(m_config.folder);
    try {
        const QString version = publishedVersion(m_config, stop);
        for (const QString& made : {staging, stagedBundle}) {
            if (!QDir().mkpath(made) || ::chmod(QFile::encodeName(made).constData(), 0700) != 0)
                throw Core::Error(QStringLiteral("Unable to create the folder %1.").arg(made));
        }
        download(releaseFile(m_config, version, PluginBundle::programName()),
            stagedBundle + u'/' + PluginBundle::programName(), stop, report);
        reportOn(activity, [](Quillon::Activity& a) {
            a.progressTo(0.95, Quillon::Stage::stage(installingStage));
            a.progressTo(Quillon::Stage::substage(installingStage, 0.05));
        });
        for (const QString& name : {PluginBundle::checksumsName(), PluginBundle::signatureName()})
            download(releaseFile(m_config, version, name), stagedBundle + u'/' + name, stop, report);

        PluginBundle::verify(stagedBundle, signature);
        // An older release, also signed, served as the newer one would
        // otherwise roll back a fixed version.
        const QString reported = askVersion(m_config.interpreter, stagedBundle + u'/' + PluginBundle::programName());
        if (reported != version)
            throw Core::Error(QStringLiteral("The download plugin's version (%1) is not the published one (%2).")
                                  .arg(reported.isEmpty() ? QStringLiteral("unknown") : reported, version));
        Store::writeAtomically(stagedMarker, QByteArray::number(stampOfVersion(version)) + '\n');
        if (stop.stop_requested())
            throw Core::CancelledError();

        if (QFileInfo::exists(bundle) && !QDir().rename(bundle, old))
            throw Core::Error(QStringLiteral("Unable to replace the installed download plugin."));
        if (!QDir().rename(stagedBundle, bundle))
            throw Core::Error(QStringLiteral("Unable to put the download plugin in place."));
        // The marker last: until it is there, nothing looks installed.
        if (::rename(QFile::encodeName(stagedMarker).constData(), QFile::encodeName(marker).constData()) != 0)
            throw Core::Error(QStringLiteral("Unable to record the download plugin's version."));
        removeItem(old);
        removeItem(staging);
    } catch (...) {
        leftovers();
        throw;
    }
}

void YtDlpPluginManager::maybeCleanup()
{
    {
        std::lock_guard lock(running().mutex);
        for (const auto& weak : running().operations) {
            if (const auto stop = weak.lock())
                stop->request_stop();
        }
    }
    std::lock_guard lock(folderMutex());
    removeEverything(m_config.folder);
}

std::unique_ptr<VideoDownloadApi::Downloader> YtDlpPluginManager::newPlugIn(const QUrl& url, const QString& argument)
{
    QString program;
    {
        std::lock_guard lock(folderMutex());
        if (QFileInfo::exists(markerPath())) {
            try {
                PluginBundle::verify(bundlePath(), ReleaseSignature(m_config.verifier, m_config.signingKey));
            } catch (const Core::Error& error) {
                qCWarning(lcDownloader, "The installed download plugin is not used: %s", error.what());
                return nullptr;
            }
            program = bundlePath() + u'/' + PluginBundle::programName();
        } else if (systemProgramTrusted()) {
            program = m_config.systemProgram;
        } else {
            qCWarning(lcDownloader, "No download plugin is installed");
            return nullptr;
        }
    }
    return YtDlpDownloader::Factory(m_config.interpreter, program, m_config.downloadsRoot).makeDownloader(url, argument);
}

} // namespace Downloading
