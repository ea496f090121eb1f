/*
 * Keeps the summary preferences under one key each and decodes the model configurations from JSON.
 * Setters of stored preferences write first and then signal, even when the value is unchanged, so
 * a listener that reads back gets the new value. The active configuration is not held as an
 * object: it is found by its id in the list, which is decoded afresh for each lookup.
 */
#include "Features/Summarization/Models/Settings.h"

#include "Utilities/UUID/UUIDv6.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>

namespace Summarization {

namespace {

// Dates are stored as seconds since the first instant of 2001 (UTC).
QDateTime referenceDate()
{
    // The stored seconds are added to this instant, so moving it would shift the creation date of
    // each saved configuration.
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

// Turns one array element into a configuration, or none when it is unfit. Id, provider, model id,
// display name and date are required; the base URL may be missing or null, but another non-string
// type there rejects the entry.
std::optional<ModelConfiguration> decode(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // A missing or non-string id reads as empty text and then as a null id, which the check below
    // rejects.
    const QUuid id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
    const std::optional<Karvex::Provider> provider = Karvex::providerFromJson(object.value(QStringLiteral("provider")));
    const QJsonValue modelId = object.value(QStringLiteral("modelId"));
    const QJsonValue displayName = object.value(QStringLiteral("displayName"));
    const QJsonValue created = object.value(QStringLiteral("dateCreated"));
    // Only the types of the two names are tested, so an empty model id or display name passes.
    if (id.isNull() || !provider || !modelId.isString() || !displayName.isString() || !created.isDouble())
        return std::nullopt;
    ModelConfiguration configuration;
    configuration.id = id;
    configuration.provider = *provider;
    configuration.modelId = modelId.toString();
    configuration.displayName = displayName.toString();
    const QJsonValue base = object.value(QStringLiteral("baseURL"));
    if (base.isString())
        configuration.baseURL = QUrl(base.toString());
    else if (!base.isUndefined() && !base.isNull())
        return std::nullopt;
    // Working in milliseconds keeps fractions of a second: 86400.5 becomes 86400500, which is half
    // a second past midnight on 2 January 2001 UTC. Anything finer is cut off.
    configuration.dateCreated = referenceDate().addMSecs(qint64(created.toDouble() * 1000.0));
    return configuration;
}

} // namespace

// The last argument of each value is its default. The key texts tie the members to preferences
// already saved, so after renaming one its saved value would no longer be found.
Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_configurations(store, QStringLiteral("summarization.configurations"), QByteArray())
    , m_activeConfigurationIdString(store, QStringLiteral("summarization.active_configuration_id"), QString())
    , m_selectedPromptIdString(store, QStringLiteral("summarization.selected_prompt_id"), QString())
    , m_summaryLanguage(store, QStringLiteral("summarization.summary_language"), QStringLiteral("default"))
    , m_autoSummarize(store, QStringLiteral("summarization.auto_summarize"), false)
    , m_showPromptInOutput(store, QStringLiteral("summarization.show_prompt_in_output"), false)
    , m_filterThinkingFromOutput(store, QStringLiteral("summarization.filter_thinking_from_output"), true)
    , m_showSaveHtmlButton(store, QStringLiteral("summarization.show_save_html_button"), true)
{
}

void Settings::setConfigurations(const QByteArray& value)
{
    m_configurations.set(value);
    Q_EMIT configurationsChanged();
}

void Settings::setActiveConfigurationIdString(const QString& value)
{
    m_activeConfigurationIdString.set(value);
    Q_EMIT activeConfigurationIdStringChanged();
}

void Settings::setSelectedPromptIdString(const QString& value)
{
    m_selectedPromptIdString.set(value);
    Q_EMIT selectedPromptIdStringChanged();
}

std::optional<QUuid> Settings::selectedPromptId() const
{
    return UUID::fromText(selectedPromptIdString());
}

void Settings::setSelectedPromptId(const std::optional<QUuid>& id)
{
    // Goes through the text setter, so that setting the id by either route raises the same signal.
    setSelectedPromptIdString(id ? UUID::text(*id) : QString());
}

void Settings::setSummaryLanguage(const QString& value)
{
    m_summaryLanguage.set(value);
    Q_EMIT summaryLanguageChanged();
}

void Settings::setAutoSummarize(bool value)
{
    m_autoSummarize.set(value);
    Q_EMIT autoSummarizeChanged();
}

void Settings::setShowPromptInOutput(bool value)
{
    m_showPromptInOutput.set(value);
    Q_EMIT showPromptInOutputChanged();
}

void Settings::setFilterThinkingFromOutput(bool value)
{
    m_filterThinkingFromOutput.set(value);
    Q_EMIT filterThinkingFromOutputChanged();
}

void Settings::setShowSaveHtmlButton(bool value)
{
    m_showSaveHtmlButton.set(value);
    Q_EMIT showSaveHtmlButtonChanged();
}

void Settings::setIsAddingNewConfiguration(bool value)
{
    if (m_isAddingNewConfiguration == value)
        return;
    m_isAddingNewConfiguration = value;
    Q_EMIT isAddingNewConfigurationChanged();
}

// Parses the data again at each call, so a caller that needs the list repeatedly does better to
// keep the result. The array's order is kept and repeated ids are not merged.
QList<ModelConfiguration> Settings::configurationList() const
{
    const QByteArray data = configurations();
    if (data.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // Malformed JSON gives a null document, which is not an array either, so it ends here together
    // with a top-level object.
    if (!document.isArray())
        return {};
    QList<ModelConfiguration> list;
    for (const QJsonValue& value : document.array()) {
        std::optional<ModelConfiguration> configuration = decode(value);
        // One entry that does not decode spoils the whole list.
        if (!configuration)
            return {};
        list.append(std::move(*configuration));
    }
    return list;
}

std::optional<ModelConfiguration> Settings::activeConfiguration() const
{
    const QString stored = activeConfigurationIdString();
    if (stored.isEmpty())
        return std::nullopt;
    // Compared as ids and not as text, so letter case and surrounding braces in the stored form
    // make no difference.
    const QUuid active = QUuid::fromString(stored);
    if (active.isNull())
        return std::nullopt;
    // The first match wins if an id occurs twice. An id whose entry is gone from the list, or a
    // list that does not decode, falls through to none.
    for (const ModelConfiguration& configuration : configurationList()) {
        if (configuration.id == active)
            return configuration;
    }
    return std::nullopt;
}

} // namespace Summarization
