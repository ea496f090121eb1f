#include "Features/Summarization/Models/ModelsPagePresenter.h"

#include "Models/Settings/Dictation/Settings.h"
#include "Models/Settings/Summarization/Settings.h"

#include <algorithm>

namespace Summarization {

ModelsPagePresenter::ModelsPagePresenter(Settings& settings, Dictation::Models::Settings& dictation, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_dictation(dictation)
{
    connect(&m_settings, &Settings::configurationsChanged, this, &ModelsPagePresenter::changed);
    connect(&m_settings, &Settings::activeConfigurationIdStringChanged, this, &ModelsPagePresenter::changed);
    connect(&m_dictation, &Dictation::Models::Settings::llmCleanupConfigurationIdStringChanged, this,
        &ModelsPagePresenter::changed);
}

void ModelsPagePresenter::setFilter(const QString& filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    Q_EMIT changed();
}

bool ModelsPagePresenter::matches(const ModelConfiguration& configuration) const
{
    // Blanks are a filter like any other text.
    if (m_filter.isEmpty())
        return true;
    return configuration.displayName.contains(m_filter, Qt::CaseInsensitive)
        || configuration.modelId.contains(m_filter, Qt::CaseInsensitive)
        || Karvex::displayName(configuration.provider).contains(m_filter, Qt::CaseInsensitive);
}

QList<ModelsPagePresenter::Row> ModelsPagePresenter::rows(bool local) const
{
    const std::optional<QUuid> dictation = m_dictation.llmCleanupConfigurationId();
    const std::optional<QUuid> summary = m_settings.activeConfigurationId();
    QList<Row> rows;
    for (const ModelConfiguration& configuration : m_settings.configurations()) {
        if (Karvex::isLocal(configuration.provider) != local || !matches(configuration))
            continue;
        rows.append(Row{configuration, configuration.shownName(), Karvex::displayName(configuration.provider),
            dictation == configuration.id, summary == configuration.id});
    }
    return rows;
}

QList<ModelsPagePresenter::Section> ModelsPagePresenter::sections() const
{
    const QList<Row> local = rows(true);
    const QList<Row> cloud = rows(false);
    if (!m_filter.isEmpty() && local.isEmpty() && cloud.isEmpty())
        return {};
    return {
        Section{ConfigurationType::local, QStringLiteral("Local Models"), local, cloud.isEmpty(),
            QStringLiteral("No local models configured \n(LMStudio, Ollama, Docker, etc)")},
        Section{ConfigurationType::cloud, QStringLiteral("Cloud Models"), cloud, true,
            QStringLiteral("No cloud models configured \n(OpenAI, Anthropic, Google, etc)")},
    };
}

bool ModelsPagePresenter::showsNoMatches() const
{
    return sections().isEmpty();
}

QString ModelsPagePresenter::noMatchesText()
{
    return QStringLiteral("No matching models");
}

std::optional<ModelConfiguration> ModelsPagePresenter::configuration(const QUuid& id) const
{
    const QList<ModelConfiguration> all = m_settings.configurations();
    const auto found
        = std::find_if(all.begin(), all.end(), [&](const ModelConfiguration& c) { return c.id == id; });
    if (found == all.end())
        return std::nullopt;
    return *found;
}

void ModelsPagePresenter::useForSummarization(const QUuid& id)
{
    if (const std::optional<ModelConfiguration> chosen = configuration(id))
        m_settings.setActiveConfiguration(*chosen);
}

void ModelsPagePresenter::useForDictation(const QUuid& id)
{
    m_dictation.setLlmCleanupConfigurationId(id);
}

void ModelsPagePresenter::remove(const QUuid& id)
{
    const std::optional<ModelConfiguration> removed = configuration(id);
    if (!removed)
        return;
    if (m_dictation.llmCleanupConfigurationId() == id)
        m_dictation.setLlmCleanupConfigurationIdString(QString());
    m_settings.removeConfiguration(*removed);
}

void ModelsPagePresenter::add(const ModelConfiguration& saved)
{
    m_settings.addConfiguration(saved);
}

void ModelsPagePresenter::applyEdit(const QUuid& id, const ModelConfiguration& saved)
{
    Settings::AddressChange address = Settings::AddressChange::clear();
    if (Karvex::isLocal(saved.provider))
        address = saved.baseURL ? Settings::AddressChange::set(*saved.baseURL) : Settings::AddressChange::keep();
    m_settings.updateConfiguration(id, saved.provider, saved.modelId, saved.displayName, address);
}

} // namespace Summarization
