#include "Features/Integrations/Services/Service.h"

#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Services/SenderSupport.h"
#include "Features/Integrations/Utilities/TimestampFormatter.h"
#include "Processing/Export/ExportSupport.h"
#include "Services/Notifications/Notifications.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/FileSystem/Directories.h"

#include "Core/MainThread.h"
#include "Core/SharedSlot.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace Integrations {

namespace {

Q_LOGGING_CATEGORY(lcIntegrationsService, "orvanta.Integrations.Service")

const QString kTestTitle = QStringLiteral("Orvanta Test");
const QString kTestText
    = QStringLiteral("This is a test transcription from Orvanta to verify the integration is working correctly.");

Core::SharedSlot<Service, Service>& integrationsServiceSlot()
{
    static Core::SharedSlot<Service, Service> slot;
    return slot;
}

QJsonObject segmentJson(const Webhooks::DTO::Segment& segment)
{
    QJsonObject json{
        {QStringLiteral("id"), segment.id},
        {QStringLiteral("start_time_ms"), segment.startTimeMillis},
        {QStringLiteral("end_time_ms"), segment.endTimeMillis},
        {QStringLiteral("text"), segment.text},
        {QStringLiteral("tag"), segment.tag},
    };
    if (segment.label && !segment.label->isEmpty())
        json.insert(QStringLiteral("label"), *segment.label);
    if (segment.comment && !segment.comment->isEmpty())
        json.insert(QStringLiteral("comment"), *segment.comment);
    return json;
}

WebhookAuth authOf(const AnyConfig& config)
{
    if (const auto* make = std::get_if<MakeConfig>(&config)) {
        if (make->apiKey && !make->apiKey->isEmpty())
            return {WebhookAuth::ApiKey{QStringLiteral("x-make-apikey"), *make->apiKey, ApiKeyLocation::header}};
        return {};
    }
    const auto* custom = std::get_if<CustomConfig>(&config);
    if (!custom)
        return {};
    switch (custom->authType) {
    case AuthType::none:
        return {};
    case AuthType::basic:
        return {WebhookAuth::Basic{custom->basicUsername, custom->basicPassword}};
    case AuthType::bearerToken:
        return {WebhookAuth::BearerToken{custom->bearerToken}};
    case AuthType::apiKey:
        return {WebhookAuth::ApiKey{custom->apiKeyHeader, custom->apiKeyValue, custom->apiKeyLocation}};
    }
    return {};
}

// A failure that may pass: no answer, a time-out or a server's trouble.
bool mayPass(const IntegrationError& error)
{
    switch (error.kind()) {
    case IntegrationError::Kind::requestFailed:
    case IntegrationError::Kind::maxRetriesReached:
        return true;
    case IntegrationError::Kind::notionAPIError:
        return error.status() == 429 || error.status() >= 500;
    default:
        return false;
    }
}

template <typename Config> const Config& completeRecord(Provider provider, const std::optional<AnyConfig>& config)
{
    const Config* record = config ? std::get_if<Config>(&*config) : nullptr;
    if (!record || !record->isConfigured())
        throw IntegrationError::notConfigured(provider);
    return *record;
}

} // namespace

QString webhookAddress(const AnyConfig& config)
{
    return std::visit(
        [](const auto& record) -> QString {
            using Config = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<Config, CustomConfig>)
                return record.url;
            else if constexpr (requires { record.webhookURL; })
                return record.webhookURL;
            else
                return {};
        },
        config);
}

Service::Service()
    : Service(
        Options{{}, {}, QDir(Directories::applicationSupport()).filePath(QStringLiteral("integrations-pending.json"))})
{
}

Service::Service(Options options)
    : m_options(std::move(options))
    , m_sender(m_options.sender)
    , m_pending(m_options.pendingFile)
{
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTime(); };
    // Room for every destination of a few transcripts at once, each of
    // which may wait out its back-off.
    m_pool.setMaxThreadCount(16);
}

Service::~Service()
{
    cancelAll();
}

Service& Service::shared()
{
    return integrationsServiceSlot().get();
}

std::unique_ptr<Service> Service::replaceShared(std::unique_ptr<Service> replacement)
{
    return integrationsServiceSlot().replace(std::move(replacement));
}

QDateTime Service::now() const
{
    return m_options.clock();
}

Service::Snapshot Service::snapshotOf(const Settings& settings)
{
    return {settings.titleFormat(), settings.payloadType(), settings.notionBaseURL()};
}

template <typename T> void Service::start(Core::Channel<T> channel, std::function<void(std::stop_token)> work)
{
    std::list<std::function<void()>>::iterator entry;
    {
        std::lock_guard lock(m_mutex);
        entry = m_running.insert(m_running.end(), [channel]() mutable { channel.cancel(); });
    }
    m_pool.start([this, channel, entry, work = std::move(work)]() mutable {
        try {
            work(channel.stopToken());
        } catch (...) {
            channel.fail(std::current_exception());
        }
        channel.finish();
        std::lock_guard lock(m_mutex);
        m_running.erase(entry);
    });
}

void Service::cancelAll()
{
    std::list<std::function<void()>> running;
    {
        std::lock_guard lock(m_mutex);
        running = m_running;
    }
    for (const std::function<void()>& cancel : running)
        cancel();
    m_pool.waitForDone();
}

bool Service::isSending() const
{
    std::lock_guard lock(m_mutex);
    return !m_running.empty();
}

void Service::sendToAllConfigured(const Store::LinkableJob& job, const QString& title, Settings& settings)
{
    // Every record is read now: what the user changes while the send runs
    // applies to the next one.
    QList<Target> targets;
    for (const Provider provider : allCases<Provider>()) {
        std::optional<AnyConfig> config = settings.config(provider);
        if (config && isConfigured(*config))
            targets.append({provider, std::move(config)});
    }
    if (targets.isEmpty()) {
        qCDebug(lcIntegrationsService, "No configured providers to send to");
        return;
    }
    const Snapshot snapshot = snapshotOf(settings);
    const QString transcript = Webhooks::DTO::Segment::plainTranscript(job.stored());
    // A recording without speech would reach every destination as an empty
    // list or an empty note.
    if (transcript.trimmed().isEmpty()) {
        qCInfo(lcIntegrationsService, "Nothing to send: the transcript is empty");
        return;
    }
    qCInfo(lcIntegrationsService, "Sending to %lld configured provider(s)", static_cast<long long>(targets.size()));
    const QList<Webhooks::DTO::Segment> segments = Webhooks::DTO::Segment::from(job.stored());
    for (const Target& target : targets) {
        const PendingSends::Entry entry{QUuid::createUuid(), target.provider, title, transcript, segments};
        m_pending.add(entry);
        startPending(entry, target, snapshot);
    }
}

void Service::resumePending(Settings& settings)
{
    const Snapshot snapshot = snapshotOf(settings);
    for (const PendingSends::Entry& entry : m_pending.load()) {
        std::optional<AnyConfig> config = settings.config(entry.provider);
        if (!config || !isConfigured(*config)) {
            qCInfo(lcIntegrationsService, "Dropped a pending send to %s: no longer configured",
                qUtf8Printable(displayName(entry.provider)));
            m_pending.remove(entry.id);
            continue;
        }
        qCInfo(lcIntegrationsService, "Finishing a pending send to %s", qUtf8Printable(displayName(entry.provider)));
        startPending(entry, {entry.provider, std::move(config)}, snapshot);
    }
}

void Service::startPending(const PendingSends::Entry& entry, const Target& target, const Snapshot& snapshot)
{
    start(Core::Channel<Sent>(),
        [this, entry, target, snapshot](std::stop_token stop) { runPending(entry, target, snapshot, stop); });
}

void Service::runPending(
    const PendingSends::Entry& entry, const Target& target, const Snapshot& snapshot, std::stop_token stop)
{
    const Content content{entry.title, entry.transcript, entry.segments};
    const QString provider = id(target.provider);
    const QString name = displayName(target.provider);
    const auto failedForGood = [&](const QString& reason) {
        m_pending.remove(entry.id);
        Notifications::shared().notify(QStringLiteral("Could not send to %1").arg(name),
            QStringLiteral("\u201C%1\u201D did not reach %2. %3").arg(entry.title, name, reason),
            Notifications::Category::info, {});
    };
    for (qsizetype round = 0;; ++round) {
        try {
            deliver(target, content, snapshot, stop);
            m_pending.remove(entry.id);
            qCInfo(lcIntegrationsService, "Successfully sent to %s", qUtf8Printable(name));
            Analytics::instance().track(
                QStringLiteral("App_Integrations_send_success"), {{QStringLiteral("provider"), provider}});
            return;
        } catch (const Core::CancelledError&) {
            qCInfo(lcIntegrationsService, "Sending to %s was cancelled; it stays pending", qUtf8Printable(name));
            return;
        } catch (const IntegrationError& error) {
            qCCritical(lcIntegrationsService, "Failed to send to %s: %s", qUtf8Printable(name),
                qUtf8Printable(error.report()));
            Analytics::Parameters parameters{
                {QStringLiteral("provider"), provider}, {QStringLiteral("error"), id(error.kind())}};
            if (error.status() != 0)
                parameters.insert(QStringLiteral("status"), QString::number(error.status()));
            Analytics::instance().track(QStringLiteral("App_Integrations_send_failed"), parameters);
            Analytics::instance().trackError(
                QStringLiteral("integration-send-failed"), error.report(), {{QStringLiteral("provider"), provider}});
            if (!mayPass(error) || round >= m_options.retryDelays.size())
                return failedForGood(error.userMessage());
        } catch (const std::exception&) {
            qCCritical(lcIntegrationsService, "Failed to send to %s: unexpected error", qUtf8Printable(name));
            Analytics::instance().track(QStringLiteral("App_Integrations_send_failed"),
                {{QStringLiteral("provider"), provider}, {QStringLiteral("error"), QStringLiteral("unexpected")}});
            Analytics::instance().trackError(QStringLiteral("integration-send-failed"), QStringLiteral("unexpected"),
                {{QStringLiteral("provider"), provider}});
            return failedForGood(QStringLiteral("an unexpected error"));
        }
        try {
            m_sender.pause(m_options.retryDelays.at(round), stop);
        } catch (const Core::CancelledError&) {
            qCInfo(lcIntegrationsService, "Sending to %s was cancelled; it stays pending", qUtf8Printable(name));
            return;
        }
    }
}

Core::Channel<Service::Sent> Service::send(
    Provider provider, const Store::LinkableJob& job, const QString& title, Settings& settings)
{
    const Target target{provider, settings.config(provider)};
    const Snapshot snapshot = snapshotOf(settings);
    const Content content{
        title, Webhooks::DTO::Segment::plainTranscript(job.stored()), Webhooks::DTO::Segment::from(job.stored())};
    Core::Channel<Sent> channel;
    start(channel, [this, target, content, snapshot, channel](std::stop_token stop) mutable {
        deliver(target, content, snapshot, stop);
        channel.push({target.provider});
    });
    return channel;
}

Core::Channel<Service::Sent> Service::testConnection(const AnyConfig& config, Settings& settings)
{
    const Target target{providerOf(config), config};
    const Snapshot snapshot = snapshotOf(settings);
    const Content content{kTestTitle, kTestText,
        {Webhooks::DTO::Segment{
            QStringLiteral("test-1"), 0, 5000, kTestText, QStringLiteral("default"), std::nullopt, std::nullopt}},
        true};
    Core::Channel<Sent> channel;
    start(channel, [this, target, content, snapshot, channel](std::stop_token stop) mutable {
        deliver(target, content, snapshot, stop);
        channel.push({target.provider});
    });
    return channel;
}

Core::Channel<QList<NotionPage>> Service::fetchNotionPages(const QString& secret, Settings& settings)
{
    const QUrl base = settings.notionBaseURL();
    Core::Channel<QList<NotionPage>> channel;
    start(channel, [this, secret, base, channel](std::stop_token stop) mutable {
        channel.push(m_sender.fetchNotionPages(secret, base, stop));
    });
    return channel;
}

void Service::deliver(
    const Target& target, const Content& content, const Snapshot& snapshot, std::stop_token stop) const
{
    // Each provider's title takes the date of its own turn.
    const QString title = content.isTest ? content.title : format(snapshot.titleFormat, content.title, now());
    const bool fullText = snapshot.payloadType == PayloadType::fullTranscript;
    switch (target.provider) {
    case Provider::zapier:
    case Provider::n8n:
    case Provider::make:
    case Provider::custom:
        return deliverToWebhook(target, title, content, snapshot, stop);
    case Provider::notion: {
        const NotionConfig& config = completeRecord<NotionConfig>(target.provider, target.config);
        if (fullText)
            m_sender.sendToNotion(title, content.transcript, config, snapshot.notionBase, stop);
        else
            m_sender.sendToNotionWithSegments(title, content.segments, config, snapshot.notionBase, stop);
        return;
    }
    case Provider::obsidian: {
        const ObsidianConfig& config = completeRecord<ObsidianConfig>(target.provider, target.config);
        if (content.isTest)
            return m_sender.testObsidian(config);
        m_sender.sendToObsidian(title,
            fullText ? buildMarkdownTranscript(content.transcript) : buildMarkdownSegments(content.segments), config,
            now());
        return;
    }
    }
}

void Service::deliverToWebhook(const Target& target, const QString& title, const Content& content,
    const Snapshot& snapshot, std::stop_token stop) const
{
    if (!target.config || providerOf(*target.config) != target.provider || !isConfigured(*target.config))
        throw IntegrationError::notConfigured(target.provider);
    const QString payload = buildPayload(snapshot.payloadType, title, content.transcript, content.segments);
    m_sender.sendWebhook(payload, webhookAddress(*target.config), authOf(*target.config), stop);
}

QString Service::buildPayload(PayloadType type, const QString& title, const QString& transcript,
    const QList<Webhooks::DTO::Segment>& segments) const
{
    qCDebug(lcIntegrationsService, "Building payload with type: %s, segments count: %lld", qUtf8Printable(id(type)),
        static_cast<long long>(segments.size()));
    QJsonObject payload{
        {QStringLiteral("title"), title},
        {QStringLiteral("timestamp"), now().toUTC().toString(Qt::ISODate)},
    };
    if (type == PayloadType::fullTranscript) {
        payload.insert(QStringLiteral("text"), transcript);
    } else {
        QJsonArray list;
        for (const Webhooks::DTO::Segment& segment : segments)
            list.append(segmentJson(segment));
        payload.insert(QStringLiteral("segments"), list);
    }
    // Objects keep their members in key order, so the text is sorted.
    return QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Indented));
}

QString Service::buildMarkdownSegments(const QList<Webhooks::DTO::Segment>& segments)
{
    QStringList lines;
    lines.reserve(segments.size());
    for (const Webhooks::DTO::Segment& segment : segments) {
        lines.append(QStringLiteral("**[%1 - %2]** %3")
                         .arg(IntegrationsTimestampFormatter::format(segment.startTimeMillis),
                             IntegrationsTimestampFormatter::format(segment.endTimeMillis),
                             ExportSupport::escapeMarkdownText(segment.text)));
    }
    return lines.join(QLatin1String("\n\n"));
}

QString Service::buildMarkdownTranscript(const QString& transcript)
{
    QStringList paragraphs = transcript.split(QLatin1String("\n\n"));
    for (QString& paragraph : paragraphs)
        paragraph = ExportSupport::escapeMarkdownText(paragraph);
    return paragraphs.join(QLatin1String("\n\n"));
}

} // namespace Integrations
