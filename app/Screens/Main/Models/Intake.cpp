#include "Screens/Main/Models/Intake.h"

#include "Features/History/Models/Model.h"
#include "Screens/Main/Models/DownloadController.h"
#include "Screens/Main/Models/Main.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/FileSystem/Files.h"
#include "Utilities/URL/URL.h"
#include "Utilities/URL/URLMatcher.h"

#include "Core/Error.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringDecoder>

namespace {
Q_LOGGING_CATEGORY(lcMainView, "orvanta.MainView")

const QString scheme = QStringLiteral("orvanta");
const QString host = QStringLiteral("open");

// The query of an "orvanta://open" link; nothing for any other address.
std::optional<URLMatcher::QueryMap> linkQuery(const QUrl& url)
{
    std::optional<URLMatcher::QueryMap> query;
    URLMatcher(url)
        .scheme(scheme)
        .host(host, true)
        .matches([&query](const QString&, const QString&, const QString&, const URLMatcher::QueryMap& items) {
            query = items;
        });
    return query;
}

} // namespace

namespace Model {

Intake::Intake(Main& model, Settings& settings, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
{
}

std::optional<QString> Intake::decoded(const QString& value)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.toUtf8());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

void Intake::setDownloads(DownloadController* downloads)
{
    m_downloads = downloads;
}

void Intake::handleUrl(const QUrl& url)
{
    const auto query = linkQuery(url);

    // A link to a stored job is taken whatever else is on screen.
    if (query && query->contains(QStringLiteral("id"))) {
        if (const auto id = decoded(query->value(QStringLiteral("id"))); id && !id->isEmpty())
            openById(*id);
    }

    // A web address to download: the download view decides, and asks.
    if (m_downloads && !url.isLocalFile() && url.query(QUrl::FullyEncoded).contains(QLatin1String("url="))) {
        m_downloads->handleLink(url);
        return;
    }

    if (m_model.recorderShown())
        return;

    if (url.isLocalFile()) {
        openAsFile(url);
        return;
    }

    if (query && query->contains(QStringLiteral("shared"))) {
        const auto name = decoded(query->value(QStringLiteral("shared")));
        if (!name)
            return;
        if (const auto file = sharedFile(*name))
            openAsFile(*file);
        else
            qCWarning(lcMainView, "Deeplink: no shared file of that name");
    }
}

std::optional<QUrl> Intake::sharedFile(const QString& name)
{
    const auto resolved = Files::resolveShared(name);
    if (!resolved)
        return std::nullopt;
    const QFileInfo info(resolved->toLocalFile());
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString real = info.canonicalFilePath();
    // A link in the cache may not lead out of it, nor name a folder.
    if (folder.isEmpty() || real.isEmpty() || !real.startsWith(folder + u'/') || !QFileInfo(real).isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(real);
}

void Intake::openAsFile(const QUrl& url)
{
    // A job that still works is left only when the user says so.
    m_model.openFromOutside(url, m_settings);
}

void Intake::openById(const QString& id)
{
    History::Model* history = m_model.history();
    if (!history)
        return;
    QPointer<Intake> self(this);
    const auto unableToOpen = [self, id](const QString& reason) {
        qCCritical(
            lcMainView, "Deeplink: failed to open transcription %s: %s", qUtf8Printable(id), qUtf8Printable(reason));
        if (self)
            self->m_model.alert().show(
                QStringLiteral("Unable to open"), QStringLiteral("Error opening transcription: ") + reason);
    };
    const auto opened = [self, id](ShownJobPtr job) {
        if (!self || !job)
            return;
        self->m_model.openJobFromOutside(std::move(job));
        Q_EMIT self->openedById(id);
        Analytics::instance().track(QStringLiteral("App_Main_deeplink_openById"), {{QStringLiteral("id"), id}});
    };

    history->load(id)
        .then(this,
            [self, id, unableToOpen, opened](const std::optional<History::Item>& item) {
                if (!self)
                    return;
                if (!item) {
                    qCCritical(lcMainView, "Deeplink: transcription not found for id %s", qUtf8Printable(id));
                    self->m_model.alert().show(QStringLiteral("Not Found"), QStringLiteral("Transcription not found"));
                    return;
                }
                // The job on screen already is that job.
                if (self->m_model.currentJob() && self->m_model.currentJob()->id() == item->id) {
                    Q_EMIT self->openedById(id);
                    return;
                }
                QFuture<ShownJobPtr> made;
                try {
                    made = self->m_model.jobs().open(item->store, self->m_settings);
                } catch (const std::exception& error) {
                    unableToOpen(QString::fromUtf8(error.what()));
                    return;
                }
                made.then(self.data(), opened)
                    .onFailed(
                        self.data(), [unableToOpen](const Core::Error& error) { unableToOpen(error.userMessage()); })
                    .onFailed(self.data(),
                        [unableToOpen](const std::exception& error) { unableToOpen(QString::fromUtf8(error.what())); });
            })
        .onFailed(this, [unableToOpen](const Core::Error& error) { unableToOpen(error.userMessage()); })
        .onFailed(this, [unableToOpen](const std::exception& error) { unableToOpen(QString::fromUtf8(error.what())); });
}

bool Intake::handleProviders(const QList<Handlers::ItemProvider>& providers)
{
    if (providers.size() > 1) {
        QList<QUrl> items;
        for (const auto& provider : providers) {
            if (provider.url())
                items.append(*provider.url());
        }
        m_model.openBatchTranscribeView(items);
        Analytics::instance().track(QStringLiteral("App_Main_dragAndDropMultipleFiles"),
            {{QStringLiteral("filesCount"), QString::number(providers.size())}});
        return true;
    }

    QPointer<Intake> self(this);
    const auto failed = [self] {
        if (!self)
            return;
        self->m_model.alert().show(QStringLiteral("Error"), QStringLiteral("An error occurred while loading the file"));
        Analytics::instance().track(QStringLiteral("App_Main_dragAndDropFile_failed"));
    };
    return Handlers::handle(
        providers, false, this,
        [self, failed](const QUrl& url) {
            if (!self)
                return;
            // A web address fills the landing page's address field.
            if (!url.isLocalFile()) {
                if (!self->m_downloads || self->m_model.currentJob() || !self->m_downloads->fillAddress(url))
                    failed();
                return;
            }
            self->m_model.openFile(url, self->m_settings);
            Analytics::instance().track(QStringLiteral("App_Main_dragAndDropFile_opened"),
                {{QStringLiteral("fileExt"), URL::pathExtension(url)}});
        },
        [failed](Handlers::Errors) { failed(); });
}

bool Intake::paste(const QMimeData& data)
{
    return handleProviders(Handlers::providers(data));
}

} // namespace Model
