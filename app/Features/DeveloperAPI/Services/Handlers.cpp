#include "Features/DeveloperAPI/Services/Handlers.h"

#include "Features/DeveloperAPI/Utilities/ApiJson.h"
#include "Features/History/Models/Model.h"
#include "Features/Summarization/Models/Settings.h"
#include "Features/VoiceConfig/Models/Settings.h"
#include "Models/JobState/JobState.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/JobName.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/Extensions/AppInfo.h"

#include "Core/Error.h"
#include "Core/MainThread.h"
#include "Karvex/Provider.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcHandlers, "DeveloperAPI.Handlers")

namespace DeveloperAPI::Handlers {

namespace {

using Context = std::shared_ptr<const HandlerContext>;

// Job records are loaded here, apart from the application's shared pool, so a busy client cannot hold up
// the application's own background work.
QThreadPool& loadPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        return made;
    }();
    return *pool;
}

// Runs `f` on the main thread; its result arrives through the future.
template <typename F>
auto onMain(F f) -> QFuture<decltype(f())>
{
    using T = decltype(f());
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    Core::postToMain([promise, f = std::move(f)]() mutable {
        promise->addResult(f());
        promise->finish();
    });
    return future;
}

QFuture<Response> ready(Response response)
{
    return QtFuture::makeReadyFuture(std::move(response));
}

QJsonObject voiceModelEntry(const Sonari::AnyVoiceModel& model)
{
    return {{QStringLiteral("id"), model.id()}, {QStringLiteral("name"), model.name()},
        {QStringLiteral("provider"), model.provider().rawValue()}};
}

QJsonObject intelligenceEntry(const Summarization::ModelConfiguration& configuration)
{
    return {{QStringLiteral("id"), ApiJson::uuid(configuration.id)},
        {QStringLiteral("name"), configuration.displayName},
        {QStringLiteral("provider"), Karvex::displayName(configuration.provider)}};
}

QString versionText()
{
    const QString version = AppInfo::main().version();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

// The history's visible entries with the pinned ones first, each part in the history's order.
QList<History::Item> visibleItems(const History::Model& history)
{
    QList<History::Item> items = history.filteredAndSortedItems();
    std::stable_partition(
        items.begin(), items.end(), [](const History::Item& item) { return item.state && item.state->isPinned(); });
    return items;
}

bool isVisible(const HandlerContext& context, const QString& id)
{
    if (!context.history)
        return false;
    const QList<History::Item> items = visibleItems(*context.history);
    return std::any_of(items.begin(), items.end(), [&](const History::Item& item) { return item.id == id; });
}

QJsonValue durationValue(const std::optional<double>& seconds)
{
    const std::optional<qint64> ms = milliseconds(seconds);
    return ms ? QJsonValue(*ms) : QJsonValue(QJsonValue::Null);
}

QJsonObject jobSummary(const History::Item& item)
{
    const JobState& state = *item.state;
    return {{QStringLiteral("category"), state.category().rawValue()},
        {QStringLiteral("date"), ApiJson::date(state.createdDate())}, {QStringLiteral("duration"), durationValue(state.duration())},
        {QStringLiteral("id"), item.id}, {QStringLiteral("modified"), ApiJson::date(state.modifiedDate())},
        {QStringLiteral("name"), state.name()->title()}};
}

// Loads the visible job `id` off the main thread; `failure` is what an unreadable job answers.
QFuture<Response> loadVisible(const QString& folderOrEmpty, const QString& id, const char* logLine, Response failure)
{
    return QtConcurrent::run(&loadPool(), [folderOrEmpty, id, logLine, failure]() {
        try {
            if (folderOrEmpty.isEmpty())
                throw Core::Error(QStringLiteral("The job folder is missing or is not a folder."));
            return Response::jsonBytes(200, loadJob(folderOrEmpty));
        } catch (const std::exception& error) {
            qCCritical(lcHandlers, logLine, qUtf8Printable(id), error.what());
            return failure;
        }
    });
}

} // namespace

std::optional<qint64> milliseconds(const std::optional<double>& seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    const double ms = std::trunc(*seconds * 1000.0);
    // 2^63 is exact as a double; anything from there on does not fit.
    if (!std::isfinite(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(ms);
}

bool isValidJobId(QStringView id)
{
    if (id.isEmpty())
        return false;
    for (const char32_t scalar : id.toUcs4()) {
        if (scalar == U'-' || scalar == U'_')
            continue;
        // A lone surrogate decodes to itself, which is no letter.
        if (!QChar::isLetterOrNumber(scalar) && !QChar::isMark(scalar))
            return false;
    }
    return true;
}

std::optional<QString> jobFolder(const QString& jobsFolder, const QString& id)
{
    if (!isValidJobId(id))
        return std::nullopt;
    const QString folder = QDir(jobsFolder).filePath(id);
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return folder;
}

QByteArray loadJob(const QString& folder)
{
    const std::shared_ptr<Store::FilesJobStore> store = Store::JobStoreRegistry::shared().restore(folder);
    const Store::LinkableJob job = store->job().result();
    const Store::StoredJob& record = job.stored();

    QHash<QUuid, QString> tagNames;
    QJsonArray speakers;
    for (const Store::StoredTag& tag : record.tags) {
        tagNames.insert(tag.id, tag.content);
        speakers.append(QJsonObject{{QStringLiteral("id"), ApiJson::uuid(tag.id)}, {QStringLiteral("name"), tag.content}});
    }
    QJsonArray segments;
    for (const Store::StoredSegment& segment : record.segments) {
        QJsonObject entry{{QStringLiteral("end"), qint64(segment.end)}, {QStringLiteral("id"), segment.id},
            {QStringLiteral("start"), qint64(segment.start)}, {QStringLiteral("text"), segment.content}};
        if (segment.comment && !segment.comment->isEmpty())
            entry.insert(QStringLiteral("comment"), *segment.comment);
        // An empty label is one that was removed.
        if (segment.label && !segment.label->isEmpty())
            entry.insert(QStringLiteral("label"), *segment.label);
        if (segment.tag) {
            entry.insert(QStringLiteral("speaker"),
                QJsonObject{{QStringLiteral("id"), ApiJson::uuid(*segment.tag)},
                    {QStringLiteral("name"), tagNames.value(*segment.tag, QStringLiteral("Unknown"))}});
        }
        segments.append(entry);
    }
    const QJsonObject document{{QStringLiteral("category"), record.category.rawValue()},
        {QStringLiteral("date"), ApiJson::date(record.timestamp)}, {QStringLiteral("id"), record.id},
        {QStringLiteral("isTranscribed"), record.isTranscribed},
        {QStringLiteral("language"), record.language.detected.code()},
        {QStringLiteral("modified"), ApiJson::date(record.modified)},
        {QStringLiteral("name"), record.name.value_or(Model::JobName::untitled(record.category))},
        {QStringLiteral("segmentCount"), qint64(record.segments.size())}, {QStringLiteral("segments"), segments},
        {QStringLiteral("speakers"), speakers}, {QStringLiteral("voiceModel"), record.voiceModel.variant}};
    return ApiJson::encode(document);
}

QFuture<Response> status(Context context)
{
    return onMain([context] {
        QJsonObject document{{QStringLiteral("status"), QStringLiteral("ok")}};
        ::Settings* settings = context->settings;
        if (!settings)
            return Response::json(200, document);
        document.insert(QStringLiteral("version"), versionText());
        document.insert(QStringLiteral("apiVersion"), QStringLiteral("v1"));
        const Sonari::AnyVoiceModel& active = settings->voiceConfig()->active()->model();
        document.insert(QStringLiteral("activeVoiceModel"),
            QJsonObject{{QStringLiteral("id"), active.id()}, {QStringLiteral("name"), active.name()}});
        if (const auto configuration = settings->summarization()->activeConfiguration()) {
            document.insert(QStringLiteral("activeIntelligenceModel"),
                QJsonObject{{QStringLiteral("displayName"), configuration->displayName},
                    {QStringLiteral("id"), configuration->modelId},
                    {QStringLiteral("provider"), Karvex::displayName(configuration->provider)}});
        }
        return Response::json(200, document);
    });
}

QFuture<Response> voiceModels(Context context)
{
    return onMain([context] {
        QJsonArray models;
        if (::Settings* settings = context->settings) {
            const QString activeId = settings->voiceConfig()->active()->id();
            for (const VoiceConfig::ModelSettingsPtr& entry : settings->voiceConfig()->allModels()) {
                QJsonObject item = voiceModelEntry(entry->model());
                item.insert(QStringLiteral("isActive"), entry->id() == activeId);
                models.append(item);
            }
        }
        return Response::json(200, QJsonObject{{QStringLiteral("models"), models}});
    });
}

QFuture<Response> activeVoiceModel(Context context)
{
    return onMain([context] {
        ::Settings* settings = context->settings;
        if (!settings)
            return Response::error(404, QStringLiteral("No active voice model"));
        return Response::json(200, voiceModelEntry(settings->voiceConfig()->active()->model()));
    });
}

QFuture<Response> intelligenceModels(Context context)
{
    return onMain([context] {
        QJsonArray models;
        if (::Settings* settings = context->settings) {
            const Summarization::Settings& summarization = *settings->summarization();
            const std::optional<QUuid> activeId = summarization.activeConfigurationId();
            for (const Summarization::ModelConfiguration& configuration : summarization.configurations()) {
                QJsonObject item = intelligenceEntry(configuration);
                item.insert(QStringLiteral("isActive"), activeId == configuration.id);
                models.append(item);
            }
        }
        return Response::json(200, QJsonObject{{QStringLiteral("models"), models}});
    });
}

QFuture<Response> activeIntelligenceModel(Context context)
{
    return onMain([context] {
        ::Settings* settings = context->settings;
        const auto configuration
            = settings ? settings->summarization()->activeConfiguration() : std::nullopt;
        if (!configuration)
            return Response::error(404, QStringLiteral("No active intelligence model"));
        return Response::json(200, intelligenceEntry(*configuration));
    });
}

QFuture<Response> transcriptions(Context context)
{
    return onMain([context] {
        QJsonArray list;
        if (context->history) {
            for (const History::Item& item : visibleItems(*context->history))
                list.append(jobSummary(item));
        }
        return Response::json(
            200, QJsonObject{{QStringLiteral("count"), qint64(list.size())}, {QStringLiteral("transcriptions"), list}});
    });
}

QFuture<Response> recentTranscription(Context context)
{
    return onMain([context]() -> std::optional<QString> {
        if (!context->history)
            return std::nullopt;
        const QList<History::Item> items = visibleItems(*context->history);
        const History::Item* pick = nullptr;
        for (const History::Item& item : items) {
            if (!pick || item.state->modifiedDate() > pick->state->modifiedDate())
                pick = &item;
        }
        if (!pick)
            return std::nullopt;
        return pick->id;
    })
        .then(&loadPool(), [context](const std::optional<QString>& id) {
            if (!id)
                return ready(Response::error(404, QStringLiteral("No transcriptions found")));
            return loadVisible(jobFolder(context->jobsFolder, *id).value_or(QString()), *id,
                "Failed to load recent transcription %s: %s",
                Response::error(404, QStringLiteral("Failed to load recent transcription")));
        })
        .unwrap();
}

QFuture<Response> transcription(const QString& id, Context context)
{
    if (!isValidJobId(id))
        return ready(Response::error(400, QStringLiteral("Invalid transcription ID")));
    return onMain([context, id] { return isVisible(*context, id); })
        .then(&loadPool(), [context, id](bool visible) {
            const Response notFound = Response::error(404, QStringLiteral("Transcription not found"));
            if (!visible)
                return ready(notFound);
            return loadVisible(jobFolder(context->jobsFolder, id).value_or(QString()), id,
                "Failed to load transcription %s: %s", notFound);
        })
        .unwrap();
}

QFuture<Response> transcriptionSummary(const QString& id, Context context)
{
    if (!isValidJobId(id))
        return ready(Response::error(400, QStringLiteral("Invalid transcription ID")));
    return onMain([context, id] {
        if (!isVisible(*context, id))
            return Response::error(404, QStringLiteral("Transcription not found"));
        const std::optional<QString> summary = context->summaries ? context->summaries(id) : std::nullopt;
        if (!summary)
            return Response::error(404, QString(QStringLiteral("No summary found for transcription: ") + id));
        return Response::json(200, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("summary"), *summary}});
    });
}

QFuture<Response> answer(const RouteMatch& match, Context context)
{
    switch (match.route) {
    case Route::status: return status(std::move(context));
    case Route::voiceModels: return voiceModels(std::move(context));
    case Route::activeVoiceModel: return activeVoiceModel(std::move(context));
    case Route::intelligenceModels: return intelligenceModels(std::move(context));
    case Route::activeIntelligenceModel: return activeIntelligenceModel(std::move(context));
    case Route::transcriptions: return transcriptions(std::move(context));
    case Route::recentTranscription: return recentTranscription(std::move(context));
    case Route::transcription: return transcription(match.id, std::move(context));
    case Route::transcriptionSummary: return transcriptionSummary(match.id, std::move(context));
    case Route::preflight: return ready(Response::empty(204));
    case Route::notFound: break;
    }
    return ready(Response{404, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")}},
        QByteArrayLiteral(R"({"error":"Not found"})")});
}

} // namespace DeveloperAPI::Handlers
