/*
 * Turns the live settings and history into finished answers that other threads can read.
 * takeModels builds its five responses straight away, while takeJobs copies plain fields of each
 * job into rows; from these, Jobs makes two lookup tables at once and the list document on first
 * demand. A Snapshot only pairs the two shared parts, so one can be replaced while the other is
 * reused. Both take functions read live objects and belong on the main thread. With null settings
 * or history the answers shrink to a bare status, empty lists or a 404.
 */
#include "Features/DeveloperAPI/Services/Snapshot.h"

#include "Features/DeveloperAPI/Services/Handlers.h"
#include "Features/DeveloperAPI/Utilities/ApiJson.h"
#include "Features/History/Models/Model.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/VoiceConfig/Settings.h"
#include "Models/JobState/JobState.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Extensions/AppInfo.h"

#include "Karvex/Provider.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace DeveloperAPI {

namespace {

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

Response statusAnswer(const ::Settings* settings)
{
    QJsonObject document{{QStringLiteral("status"), QStringLiteral("ok")}};
    if (!settings)
        return Response::json(200, document);
    document.insert(QStringLiteral("version"), versionText());
    document.insert(QStringLiteral("apiVersion"), QStringLiteral("v1"));
    const Sonari::AnyVoiceModel& active = settings->voiceConfig()->active()->model();
    document.insert(QStringLiteral("activeVoiceModel"),
        QJsonObject{{QStringLiteral("id"), active.id()}, {QStringLiteral("name"), active.name()}});
    // With no active configuration the key is left out altogether rather than written as null.
    if (const auto configuration = settings->summarization()->activeConfiguration()) {
        // The id here is the configuration's modelId, whereas intelligenceEntry writes the
        // configuration's own UUID, so the two are not interchangeable.
        document.insert(QStringLiteral("activeIntelligenceModel"),
            QJsonObject{{QStringLiteral("displayName"), configuration->displayName},
                {QStringLiteral("id"), configuration->modelId},
                {QStringLiteral("provider"), Karvex::displayName(configuration->provider)}});
    }
    return Response::json(200, document);
}

Response voiceModelsAnswer(const ::Settings* settings)
{
    QJsonArray models;
    if (settings) {
        // The active entry is found by the id of the settings entry, not by the model id that
        // voiceModelEntry writes.
        const QString activeId = settings->voiceConfig()->active()->id();
        for (const VoiceConfig::ModelSettingsPtr& entry : settings->voiceConfig()->allModels()) {
            QJsonObject item = voiceModelEntry(entry->model());
            item.insert(QStringLiteral("isActive"), entry->id() == activeId);
            models.append(item);
        }
    }
    return Response::json(200, QJsonObject{{QStringLiteral("models"), models}});
}

Response activeVoiceModelAnswer(const ::Settings* settings)
{
    if (!settings)
        return Response::error(404, QStringLiteral("No active voice model"));
    return Response::json(200, voiceModelEntry(settings->voiceConfig()->active()->model()));
}

Response intelligenceModelsAnswer(const ::Settings* settings)
{
    QJsonArray models;
    if (settings) {
        const Summarization::Settings& summarization = *settings->summarization();
        // An empty optional equals no UUID, so with nothing active each entry gets isActive false.
        const std::optional<QUuid> activeId = summarization.activeConfigurationId();
        for (const Summarization::ModelConfiguration& configuration : summarization.configurations()) {
            QJsonObject item = intelligenceEntry(configuration);
            item.insert(QStringLiteral("isActive"), activeId == configuration.id);
            models.append(item);
        }
    }
    return Response::json(200, QJsonObject{{QStringLiteral("models"), models}});
}

Response activeIntelligenceModelAnswer(const ::Settings* settings)
{
    // Missing settings and a missing active configuration end in the same 404.
    const auto configuration = settings ? settings->summarization()->activeConfiguration() : std::nullopt;
    if (!configuration)
        return Response::error(404, QStringLiteral("No active intelligence model"));
    return Response::json(200, intelligenceEntry(*configuration));
}

QJsonValue durationValue(const std::optional<double>& seconds)
{
    // A job without a usable duration gets an explicit null, so the key is present in each row.
    const std::optional<qint64> ms = Handlers::milliseconds(seconds);
    return ms ? QJsonValue(*ms) : QJsonValue(QJsonValue::Null);
}

QJsonObject jobSummary(const Snapshot::Jobs::Row& row)
{
    return {{QStringLiteral("category"), row.category}, {QStringLiteral("date"), ApiJson::date(row.created)},
        {QStringLiteral("duration"), durationValue(row.duration)}, {QStringLiteral("id"), row.id},
        {QStringLiteral("modified"), ApiJson::date(row.modified)}, {QStringLiteral("name"), row.name}};
}

// The job ids the store writes are UUIDs; other ids are matched as they are written.
std::optional<QUuid> uuidOf(const QString& id)
{
    // Text that does not parse gives a null UUID, which becomes an empty optional here and so
    // neither enters nor searches m_byUuid.
    const QUuid uuid = QUuid::fromString(id);
    return uuid.isNull() ? std::nullopt : std::optional<QUuid>(uuid);
}

} // namespace

// The tables hold row indexes instead of copies; they stay valid because m_rows does not change
// after construction.
Snapshot::Jobs::Jobs(QList<Row> rows)
    : m_rows(std::move(rows))
{
    m_byId.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QString& id = m_rows.at(i).id;
        // The first of equal ids answers, as a search in list order would find it.
        if (!m_byId.contains(id))
            m_byId.insert(id, i);
        if (const std::optional<QUuid> uuid = uuidOf(id); uuid && !m_byUuid.contains(*uuid))
            m_byUuid.insert(*uuid, i);
    }
}

// Tries the exact text first and falls back to the UUID. If the list holds one UUID in upper case
// and again in lower case, each spelling finds its own row, and a mixed-case query gets the
// earlier of the two. The result is the id as stored, not as asked.
std::optional<QString> Snapshot::Jobs::find(const QString& id) const
{
    if (const auto exact = m_byId.constFind(id); exact != m_byId.cend())
        return m_rows.at(*exact).id;
    const std::optional<QUuid> uuid = uuidOf(id);
    if (!uuid)
        return std::nullopt;
    const auto same = m_byUuid.constFind(*uuid);
    return same == m_byUuid.cend() ? std::nullopt : std::optional<QString>(m_rows.at(*same).id);
}

std::optional<QString> Snapshot::Jobs::recent() const
{
    const Row* pick = nullptr;
    for (const Row& row : m_rows) {
        // The strict comparison keeps the earlier row on a tie: with times 10, 12, 12 the second
        // row is picked. An empty list leaves the pointer null and gives no id.
        if (!pick || row.modified > pick->modified)
            pick = &row;
    }
    return pick ? std::optional<QString>(pick->id) : std::nullopt;
}

const Response& Snapshot::Jobs::list() const
{
    // Threads that ask at the same time wait here until one of them has written the document;
    // later calls return the same object. The reference is valid as long as this Jobs lives.
    std::call_once(m_listWritten, [this] {
        QJsonArray list;
        for (const Row& row : m_rows)
            list.append(jobSummary(row));
        m_list = Response::json(200,
            QJsonObject{{QStringLiteral("count"), qint64(list.size())}, {QStringLiteral("transcriptions"), list}});
    });
    return m_list;
}

std::shared_ptr<const Snapshot::Models> Snapshot::takeModels(const ::Settings* settings)
{
    // The initialisers fill Models by position, and its fields all have the same type, so a
    // swapped pair would still compile and answer the wrong route.
    return std::make_shared<const Models>(Models{statusAnswer(settings), voiceModelsAnswer(settings),
        activeVoiceModelAnswer(settings), intelligenceModelsAnswer(settings), activeIntelligenceModelAnswer(settings)});
}

std::shared_ptr<const Snapshot::Jobs> Snapshot::takeJobs(const History::Model* history)
{
    QList<Jobs::Row> rows;
    if (history) {
        QList<History::Item> items = history->filteredAndSortedItems();
        // A stable partition keeps the history's order inside both parts: A, B pinned, C, D pinned
        // becomes B, D, A, C.
        std::stable_partition(
            items.begin(), items.end(), [](const History::Item& item) { return item.state->isPinned(); });
        rows.reserve(items.size());
        for (const History::Item& item : std::as_const(items)) {
            const JobState& state = *item.state;
            // The name may be absent; the row then carries an empty string.
            const ::Model::JobName* name = state.name();
            rows.append({item.id, state.category().rawValue(), state.createdDate(), state.modifiedDate(),
                state.duration(), name ? name->title() : QString()});
        }
    }
    // Built in place, since the once_flag inside Jobs can be neither copied nor moved.
    return std::make_shared<const Jobs>(std::move(rows));
}

Snapshot::Snapshot(std::shared_ptr<const Models> models, std::shared_ptr<const Jobs> jobs)
    : m_models(std::move(models))
    , m_jobs(std::move(jobs))
{
}

} // namespace DeveloperAPI
