/*
 * Works out what the Dictation settings page shows from the dictation and summarization settings
 * and a prompt list held here. Labels and menus are computed at each call, so a widget reads them
 * again whenever changed() arrives. Choices are written straight to the settings, and their change
 * signals come back through the connections made by follow(). The prompt list stays empty until
 * appeared() or setPrompts() fills it, and appeared() is also where choices that no longer exist
 * are cleared.
 */
#include "Features/Dictation/Models/SettingsPagePresenter.h"

#include "Features/Dictation/Models/DictationPrompts.h"
#include "Models/Settings/Dictation/Settings.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/Settings.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDictationSettings, "Settings")

namespace Dictation::Models {

SettingsPagePresenter::SettingsPagePresenter(::Settings& settings, QObject* parent)
    : SettingsPagePresenter(settings, Prompts::Registry::shared(), Prompts::Storage::shared(), parent)
{
}

SettingsPagePresenter::SettingsPagePresenter(
    ::Settings& settings, Prompts::Registry& registry, Prompts::Storage& storage, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_registry(registry)
    , m_storage(storage)
{
    // Runs when either settings object is replaced. The new objects are watched before changed()
    // goes out, so that a change made in answer to it is not missed.
    const auto replaced = [this] {
        follow();
        Q_EMIT changed();
    };
    connect(&m_settings, &::Settings::dictationChanged, this, replaced);
    connect(&m_settings, &::Settings::summarizationChanged, this, replaced);
    follow();
}

// Drops every earlier connection before making new ones; otherwise each replacement would add
// another set, and one change would emit changed() several times.
void SettingsPagePresenter::follow()
{
    // as_const keeps the loop from detaching the implicitly shared list.
    for (const QMetaObject::Connection& watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
    const auto tell = [this] { Q_EMIT changed(); };
    if (Settings* dictation = m_settings.dictation()) {
        m_watches << connect(dictation, &Settings::isEnabledChanged, this, tell)
                  << connect(dictation, &Settings::llmCleanupConfigurationIdStringChanged, this, tell)
                  << connect(dictation, &Settings::selectedPromptIdStringChanged, this, tell);
    }
    if (Summarization::Settings* summarization = m_settings.summarization()) {
        m_watches << connect(summarization, &Summarization::Settings::configurationsChanged, this, tell)
                  << connect(summarization, &Summarization::Settings::activeConfigurationIdStringChanged, this, tell);
    }
}

bool SettingsPagePresenter::isEnabled() const
{
    return m_settings.dictation()->isEnabled();
}

bool SettingsPagePresenter::hasConfigurations() const
{
    return !m_settings.summarization()->configurations().isEmpty();
}

QString SettingsPagePresenter::nameOf(const Summarization::ModelConfiguration& configuration)
{
    return configuration.displayName.isEmpty() ? configuration.modelId : configuration.displayName;
}

QString SettingsPagePresenter::activeModelName() const
{
    const std::optional<Summarization::ModelConfiguration> active = m_settings.summarization()->activeConfiguration();
    return active ? nameOf(*active) : tr("None");
}

// With no active configuration this reads "Default Model (None)".
QString SettingsPagePresenter::defaultModelTitle() const
{
    return tr("Default Model (%1)").arg(activeModelName());
}

// An id that matches no configuration gets the same label as no id at all, so a deleted model
// shows as the default one.
QString SettingsPagePresenter::cleanupModelLabel() const
{
    if (const std::optional<QUuid> chosen = m_settings.dictation()->llmCleanupConfigurationId()) {
        for (const Summarization::ModelConfiguration& configuration : m_settings.summarization()->configurations()) {
            if (configuration.id == *chosen)
                return nameOf(configuration);
        }
    }
    return defaultModelTitle();
}

// Configurations keep their settings order within a provider's section. With A and C of the second
// provider and B of the first, listed as A, B, C, the result is the default entry, then B, then A
// and C.
QList<SettingsPagePresenter::Section> SettingsPagePresenter::cleanupModelSections() const
{
    const std::optional<QUuid> chosen = m_settings.dictation()->llmCleanupConfigurationId();
    const QList<Summarization::ModelConfiguration> configurations = m_settings.summarization()->configurations();
    // Decides the default entry's check mark: it is set when nothing is chosen and also when the
    // chosen id is gone, in step with cleanupModelLabel().
    const bool chosenExists = chosen
        && std::any_of(configurations.begin(), configurations.end(),
            [&](const Summarization::ModelConfiguration& configuration) { return configuration.id == *chosen; });
    // The first section has no title and one entry, whose empty id makes chooseCleanupModel()
    // clear the choice.
    QList<Section> sections{{{}, {{std::nullopt, defaultModelTitle(), !chosenExists}}}};
    for (const Karvex::Provider provider : Karvex::allProviders()) {
        Section section{Karvex::displayName(provider), {}};
        for (const Summarization::ModelConfiguration& configuration : configurations) {
            // An empty optional equals no id, so nothing is checked here when no model is chosen.
            if (configuration.provider == provider)
                section.entries.append({configuration.id, nameOf(configuration), configuration.id == chosen});
        }
        // Providers without a configuration get no section, so no title stands over an empty
        // group.
        if (!section.entries.isEmpty())
            sections.append(section);
    }
    return sections;
}

void SettingsPagePresenter::chooseCleanupModel(const std::optional<QUuid>& id)
{
    m_settings.dictation()->setLlmCleanupConfigurationId(id);
}

void SettingsPagePresenter::openIntelligenceModels()
{
    m_settings.setSection(SettingsSection::intelligenceModels);
}

// The fallback covers both no choice and a chosen id that is not in the list, as happens before
// the prompts are first loaded.
QString SettingsPagePresenter::promptLabel() const
{
    if (const std::optional<QUuid> chosen = m_settings.dictation()->selectedPromptId()) {
        for (const Prompts::Prompt& prompt : m_prompts) {
            if (prompt.id == *chosen)
                return prompt.title;
        }
    }
    return tr("Select Prompt");
}

// "None" is checked only when no id is chosen. Unlike in the model menu, a chosen id missing from
// the list leaves every entry unchecked.
QList<SettingsPagePresenter::Entry> SettingsPagePresenter::promptEntries() const
{
    const std::optional<QUuid> chosen = m_settings.dictation()->selectedPromptId();
    QList<Entry> entries{{std::nullopt, tr("None"), !chosen}};
    for (const Prompts::Prompt& prompt : m_prompts)
        entries.append({prompt.id, prompt.title, prompt.id == chosen});
    return entries;
}

// The page learns of the new choice through the connection follow() made, not from here.
void SettingsPagePresenter::choosePrompt(const std::optional<QUuid>& id)
{
    m_settings.dictation()->setSelectedPromptId(id);
}

// Replaces the prompt list first, because the check on the chosen prompt compares with it. The
// clean-up model check needs only the settings, so it runs even when the prompts could not be
// read.
void SettingsPagePresenter::appeared()
{
    const std::optional<QList<Prompts::Prompt>> loaded = loadDictationPrompts(m_registry, m_storage);
    m_prompts = loaded.value_or(QList<Prompts::Prompt>());
    // Without a list to check against, a repair would lose the user's choice.
    if (loaded && !keepSelectedPromptValid(*m_settings.dictation(), m_prompts))
        qCCritical(lcDictationSettings, "Selected dictation prompt is not valid.");
    Settings& dictation = *m_settings.dictation();
    if (const std::optional<QUuid> chosen = dictation.llmCleanupConfigurationId()) {
        // Kept in a local so that begin() and end() belong to the same list.
        const QList<Summarization::ModelConfiguration> configurations = m_settings.summarization()->configurations();
        const bool exists = std::any_of(configurations.begin(), configurations.end(),
            [&](const Summarization::ModelConfiguration& configuration) { return configuration.id == *chosen; });
        if (!exists) {
            // Clearing the id puts the menu back on its default entry.
            dictation.setLlmCleanupConfigurationId(std::nullopt);
            qCCritical(lcDictationSettings, "Selected dictation cleanup model is not valid");
        }
    }
    // Sent in any case, since the prompt list may differ even when no choice was cleared.
    Q_EMIT changed();
}

// Takes the list as given and leaves the chosen prompt alone; only appeared() checks that choice.
void SettingsPagePresenter::setPrompts(const QList<Prompts::Prompt>& prompts)
{
    m_prompts = prompts;
    Q_EMIT changed();
}

} // namespace Dictation::Models
