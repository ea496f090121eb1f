#include "Screens/Main/Models/DownloadController.h"

#include "Processing/Downloading/Download.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Processing/Downloading/PluginManager.h"
#include "Services/Notifications/Notifications.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/URL/URLMatcher.h"
#include "Utilities/URL/URLValidator.h"

#include "Quillon/Activity.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace Model {

namespace {
Q_LOGGING_CATEGORY(lcDownloadView, "orvanta.DownloadView")

const QString failedToInstall = QStringLiteral("Failed to install plugin");

// Usage signals name no host: where a user downloads from is theirs.
void track(const char* name)
{
    Analytics::instance().track(QString::fromLatin1(name));
}

DownloadController::Run startMediaDownload(
    const std::shared_ptr<Downloading::PluginManager>& plugIns, const QUrl& url, const DownloadController::Options& options)
{
    auto downloader = std::make_shared<Downloading::MediaDownloader>(url, options, plugIns);
    return {downloader->download(), [downloader] { downloader->cancel(); }};
}

// The folder the media was downloaded into goes once the job holds its own
// copy; only a folder of the application's own downloads.
void removeDownloadFolder(const QString& path)
{
    const QString downloads = QFileInfo(Directories::cache() + QStringLiteral("/Downloads")).canonicalFilePath();
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (downloads.isEmpty() || folder.isEmpty() || !folder.startsWith(downloads + u'/'))
        return;
    if (!QDir(folder).removeRecursively())
        qCWarning(lcDownloadView, "Unable to remove the download folder %s", qUtf8Printable(folder));
}

// A job from a web address that fails keeps no media: whatever the address
// sent (an endless answer, a page that is no media) stays out of the jobs
// folder, and the address is there to fetch it again.
void keepNoMediaOnFailure(QObject* context, const ShownJobPtr& job)
{
    ShownJob* shown = job.get();
    const auto discard = [shown] {
        if (shown->hasFailed())
            shown->removeMedia();
    };
    QObject::connect(shown, &ShownJob::finishedChanged, context, discard);
    discard();
}

void logJobError(const QString& message)
{
    qCCritical(lcDownloadView, "Error creating job from download: %s", qUtf8Printable(message));
}

} // namespace

DownloadController::DownloadController(Main& model, Settings& settings,
    std::shared_ptr<Downloading::PluginManager> plugIns, Starter starter, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
    , m_plugIns(std::move(plugIns))
    , m_starter(std::move(starter))
    , m_activity(new Quillon::Activity(this))
{
    Q_ASSERT(m_plugIns);
    // A changed address is checked again only when it is started.
    connect(&download(), &Download::urlChanged, this, [this] { setAddressProblem(QString()); });
    if (!m_starter) {
        m_starter = [plugIns = m_plugIns](const QUrl& url, const Options& options) {
            return startMediaDownload(plugIns, url, options);
        };
    }
}

DownloadController::~DownloadController() = default;

Download& DownloadController::download() const
{
    return m_model.currentDownload();
}

void DownloadController::setFlag(DownloadController* self, bool& flag, bool value, void (DownloadController::*changed)())
{
    if (flag == value)
        return;
    flag = value;
    Q_EMIT(self->*changed)();
}

void DownloadController::setShowPluginInstallationSuggestion(bool value)
{
    setFlag(this, m_showInstallationSuggestion, value, &DownloadController::showPluginInstallationSuggestionChanged);
}

void DownloadController::setShowPluginUpgradeSuggestion(bool value)
{
    setFlag(this, m_showUpgradeSuggestion, value, &DownloadController::showPluginUpgradeSuggestionChanged);
}

void DownloadController::setShowPluginUpgradeInstallSuggestion(bool value)
{
    setFlag(
        this, m_showUpgradeInstallSuggestion, value, &DownloadController::showPluginUpgradeInstallSuggestionChanged);
}

void DownloadController::setShowStartConfirmation(bool value)
{
    setFlag(this, m_showStartConfirmation, value, &DownloadController::showStartConfirmationChanged);
}

void DownloadController::setFailureMessage(const QString& message)
{
    if (m_failureMessage == message)
        return;
    m_failureMessage = message;
    Q_EMIT failureMessageChanged();
}

void DownloadController::setAddressProblem(const QString& problem)
{
    if (m_addressProblem == problem)
        return;
    m_addressProblem = problem;
    Q_EMIT addressProblemChanged();
}

void DownloadController::setInstallState(bool installing, const QString& error)
{
    if (m_isInstalling == installing && m_installError == error)
        return;
    m_isInstalling = installing;
    m_installError = error;
    Q_EMIT installStateChanged();
}

void DownloadController::maybeDownload(bool hasFreshPlugin)
{
    // Without the plug-in the question comes first, whatever the field holds.
    if (!m_plugIns->isPluginPresent()) {
        setShowPluginInstallationSuggestion(true);
        return;
    }
    if (download().isRunning()) {
        qCInfo(lcDownloadView, "A download runs already; the new one is not started");
        return;
    }
    if (const std::optional<QString> problem = URLValidator::shared().problem(download().url())) {
        setAddressProblem(*problem);
        return;
    }
    setAddressProblem(QString());
    startDownload(QUrl(download().url(), QUrl::StrictMode), hasFreshPlugin);
}

void DownloadController::startDownload(const QUrl& url, bool hasFreshPlugin)
{
    download().setProgress(0);
    download().setBytes(0, true);
    download().setFailureReason(QString());
    download().setStatus(Download::Status::starting);
    setFailureMessage(QString());
    const quint64 generation = ++m_generation;
    m_finishedPath.reset();
    m_finishedTitle.clear();

    const auto* general = m_settings.general();
    const Options options{general->preferVideoDownloads(), general->downloadsQuality(),
        general->downloadsPreferredAudioLanguage()};
    Run run = m_starter(url, options);
    download().setTask(run.cancel);
    run.records.onReceive(
        this, [this, generation, hasFreshPlugin](const Record& record) { receive(generation, record, hasFreshPlugin); },
        [this, generation, url, text = download().url()](std::exception_ptr) { finish(generation, url, text); });
}

bool DownloadController::newerPlugInCouldMend(const QString& detail)
{
    // A page that is not there, a server's refusal, a time-out or a network
    // that does not answer stay as they are with any plug-in; a site the
    // plug-in no longer reads (its extractor failed) is what a newer one
    // mends. A failure that says nothing may be either.
    static const QRegularExpression notThePlugIns(
        QStringLiteral("HTTP(?: Error)? [1-5][0-9][0-9]\\b|timed out|time-out|timeout|Connection (?:refused|reset)"
                       "|Name or service not known|name resolution|Network is unreachable|No route to host"
                       "|getaddrinfo|certificate verify failed"),
        QRegularExpression::CaseInsensitiveOption);
    return detail.trimmed().isEmpty() || !notThePlugIns.match(detail).hasMatch();
}

void DownloadController::receive(quint64 generation, const Record& record, bool hasFreshPlugin)
{
    if (generation != m_generation)
        return;
    download().setProgress(double(record.progress) / 100.0);
    download().setBytes(record.downloadedBytes, record.sizeKnown);
    if (record.status == Download::Status::failed)
        download().setFailureReason(record.detail.isEmpty() ? record.title : record.detail);
    download().setStatus(record.status);
    switch (record.status) {
    case Download::Status::cancelled:
        track("App_Main_fromURL_cancelled");
        break;
    case Download::Status::finished:
        track("App_Main_fromURL_done");
        m_finishedPath = record.path;
        m_finishedTitle = record.title;
        break;
    case Download::Status::failed:
        if (!record.reason.isEmpty())
            setFailureMessage(record.reason);
        else if (!hasFreshPlugin && newerPlugInCouldMend(record.detail))
            setShowPluginUpgradeSuggestion(true);
        track("App_Main_fromURL_failed");
        break;
    case Download::Status::starting:
    case Download::Status::downloading:
    case Download::Status::none:
        break;
    }
}

void DownloadController::finish(quint64 generation, const QUrl& address, const QString& text)
{
    if (generation != m_generation || !m_finishedPath || m_finishedPath->isEmpty())
        return;
    const QString path = *m_finishedPath;
    const QString title = m_finishedTitle;
    const QString body = QStringLiteral("Finished downloading ") + text;
    // Posting may wait for the desktop: not on the interface's thread.
    QPointer<DownloadController> self(this);
    QtConcurrent::run([body] {
        Notifications::shared().notify(
            QStringLiteral("Download finished"), body, Notifications::Category::download, {});
    }).then(this, [self, path, title, address] {
        if (self)
            self->maybeNavigate(path, title, address);
    });
}

void DownloadController::maybeNavigate(const QString& path, const QString& title, const QUrl& address)
{
    JobFactory::Request request;
    request.category = Store::JobCategory::download;
    request.inputs = {QUrl::fromLocalFile(path)};
    request.name = title;
    QFuture<ShownJobPtr> made;
    try {
        made = m_model.jobs().make(request, m_settings);
    } catch (const std::exception& error) {
        logJobError(Core::messageOf(std::current_exception()));
        removeDownloadFolder(path);
        return;
    }
    QPointer<DownloadController> self(this);
    made.then(this,
            [self, path, address](ShownJobPtr job) {
                if (!self || !job)
                    return;
                job->updateDownloadedURL(address)
                    .then(self.data(),
                        [self, job, path] {
                            keepNoMediaOnFailure(self.data(), job);
                            self->m_model.setCurrentJob(job);
                            removeDownloadFolder(path);
                            Q_EMIT self->jobOpened();
                        })
                    .onFailed(self.data(), [path](const std::exception&) {
                        // The job stays on disk with its own copy; it is not
                        // opened.
                        logJobError(Core::messageOf(std::current_exception()));
                        removeDownloadFolder(path);
                    });
            })
        .onFailed(this, [path](const std::exception&) {
            // No job holds the media: it is not kept either.
            logJobError(Core::messageOf(std::current_exception()));
            removeDownloadFolder(path);
        });
}

void DownloadController::cancel()
{
    download().cancelTask();
    download().setStatus(Download::Status::cancelled);
}

void DownloadController::acceptInstallation()
{
    setShowPluginInstallationSuggestion(false);
    m_installationSucceeded = false;
    setFlag(this, m_showInstallationSheet, true, &DownloadController::showPluginInstallationSheetChanged);
}

void DownloadController::startInstallation()
{
    setInstallState(true, QString());
    const quint64 generation = ++m_installGeneration;
    QPointer<DownloadController> self(this);
    m_installTask = m_plugIns->installPlugin(QPointer<Quillon::Activity>(m_activity), [self, generation](std::exception_ptr error) {
        if (!self || generation != self->m_installGeneration)
            return;
        self->m_installTask.reset();
        if (!error) {
            self->m_installationSucceeded = true;
            self->closeInstallationSheet();
            return;
        }
        self->setInstallState(false, failedToInstall);
    });
}

void DownloadController::cancelInstallation()
{
    // What the cancelled install reports later is dropped.
    ++m_installGeneration;
    if (const auto task = std::exchange(m_installTask, nullptr))
        task->cancel();
    m_plugIns->maybeCleanup();
    closeInstallationSheet();
}

void DownloadController::closeInstallationSheet()
{
    if (!m_showInstallationSheet)
        return;
    setFlag(this, m_showInstallationSheet, false, &DownloadController::showPluginInstallationSheetChanged);
    setInstallState(false, QString());
    if (std::exchange(m_installationSucceeded, false))
        maybeDownload(true);
}

void DownloadController::checkForUpdate()
{
    setShowPluginUpgradeSuggestion(false);
    download().setStatus(Download::Status::none);
    m_activity->progressTo(Quillon::Status::active(), Quillon::Stage::stage(QStringLiteral("Checking...")));
    QPointer<DownloadController> self(this);
    m_plugIns->checkIsUpdateAvailable(QPointer<Quillon::Activity>(m_activity), [self](bool available) {
        if (!self)
            return;
        self->m_activity->progressTo(Quillon::Status::done());
        if (available)
            self->setShowPluginUpgradeInstallSuggestion(true);
        else
            self->maybeDownload(true);
    });
}

void DownloadController::upgrade()
{
    setShowPluginUpgradeInstallSuggestion(false);
    QPointer<DownloadController> self(this);
    m_plugIns->upgradePlugin(QPointer<Quillon::Activity>(m_activity), [self](std::exception_ptr error) {
        if (!self)
            return;
        if (!error)
            self->maybeDownload(true);
        else
            self->m_activity->progressTo(Quillon::Stage::stage(QStringLiteral("Failed to upgrade")));
    });
}

void DownloadController::confirmStart()
{
    setShowStartConfirmation(false);
    maybeDownload(false);
}

bool DownloadController::handleLink(const QUrl& link)
{
    if (m_model.recorderShown())
        return false;
    if (download().isRunning()) {
        qCInfo(lcDownloadView, "A link is ignored while a download runs");
        return false;
    }
    // The matcher decodes the value once; a second decoding would turn "%25"
    // sequences into other characters.
    std::optional<QString> address;
    URLMatcher(link).host(QStringLiteral("open"), true).matches(
        [&address](const QString&, const QString&, const QString&, const URLMatcher::QueryMap& query) {
            const QString value = query.value(QStringLiteral("url"));
            if (!value.isEmpty())
                address = value;
        });
    if (!address) {
        const QString scheme = link.scheme().isEmpty() ? QStringLiteral("unknown") : link.scheme();
        const QString host
            = link.host(QUrl::FullyEncoded).isEmpty() ? QStringLiteral("unknown") : link.host(QUrl::FullyEncoded);
        qCCritical(lcDownloadView, "Refused to handle URL:  scheme=%s, host=%s", qUtf8Printable(scheme),
            qUtf8Printable(host));
        return false;
    }
    download().setUrl(*address);
    setShowStartConfirmation(true);
    return true;
}

bool DownloadController::fillAddress(const QUrl& address)
{
    if (download().isRunning() || !address.isValid()
        || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return false;
    download().setUrl(address.toString(QUrl::FullyEncoded));
    return true;
}

} // namespace Model
