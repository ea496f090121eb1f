/*
 * Answers what the summary settings page shows by reading the settings at each call, and writes
 * the user's choices back to them. The choice methods emit nothing themselves; a redraw follows
 * from the settings' own signals, which are relayed as one. Only the prompt list is held here. It
 * arrives through setAvailablePrompts, and the prompt label is looked up in it.
 */
#include "Features/Summarization/Models/SettingsAdvancedPresenter.h"

#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/Settings.h"

#include <algorithm>

namespace Summarization {

// The registry and the storage are held by reference, so instances passed in must outlive the
// presenter.
SettingsAdvancedPresenter::SettingsAdvancedPresenter(
    ::Settings& settings, Prompts::Registry* registry, Prompts::Storage* storage, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_registry(registry ? *registry : Prompts::Registry::shared())
    , m_storage(storage ? *storage : Prompts::Storage::shared())
{
    // The page is made again when the root replaces its summary settings.
    Settings* summarization = m_settings.summarization();
    // The braced list compiles only while the signals share one signature; one with other
    // parameters needs its own connect.
    for (auto signal : {&Settings::configurationsChanged, &Settings::activeConfigurationIdStringChanged,
             &Settings::autoSummarizeChanged, &Settings::selectedPromptIdStringChanged})
        connect(summarization, signal, this, &SettingsAdvancedPresenter::changed);
}

bool SettingsAdvancedPresenter::showsPromptBox() const
{
    return m_settings.summarization()->activeConfiguration().has_value();
}

bool SettingsAdvancedPresenter::showsAddModelButton() const
{
    return m_settings.summarization()->configurations().isEmpty();
}

// The exact opposite of the add button, so for a given state one of the two shows and never both.
bool SettingsAdvancedPresenter::showsAutomaticBox() const
{
    return !showsAddModelButton();
}

bool SettingsAdvancedPresenter::showsPromptRow() const
{
    return m_settings.summarization()->autoSummarize();
}

QString SettingsAdvancedPresenter::modelLabel() const
{
    const std::optional<ModelConfiguration> active = m_settings.summarization()->activeConfiguration();
    return active ? active->shownName() : QStringLiteral("None");
}

QList<SettingsAdvancedPresenter::ModelGroup> SettingsAdvancedPresenter::modelGroups() const
{
    const QList<ModelConfiguration> configurations = m_settings.summarization()->configurations();
    const std::optional<QUuid> active = m_settings.summarization()->activeConfigurationId();
    QList<ModelGroup> groups;
    // Going through the providers outside and the list inside gives both orders. With provider A
    // before B, a list of A1, B1, A2 becomes the groups A1, A2 and B1.
    for (const Karvex::Provider provider : Karvex::allProviders()) {
        ModelGroup group{Karvex::displayName(provider), {}};
        for (const ModelConfiguration& configuration : configurations) {
            // Without an active id the comparison is false for each entry, so nothing is checked.
            if (configuration.provider == provider)
                group.entries.append({configuration.id, configuration.shownName(), active == configuration.id});
        }
        if (!group.entries.isEmpty())
            groups.append(group);
    }
    return groups;
}

void SettingsAdvancedPresenter::chooseModel(const QUuid& id)
{
    m_settings.summarization()->setActiveConfigurationId(id);
}

void SettingsAdvancedPresenter::openIntelligenceModels()
{
    m_settings.setSection(SettingsSection::intelligenceModels);
}

void SettingsAdvancedPresenter::setAvailablePrompts(const QList<Prompts::Prompt>& prompts)
{
    // Replaced before the signal, so a redraw finds the label's title in the new list.
    m_prompts = prompts;
    Q_EMIT changed();
}

QString SettingsAdvancedPresenter::promptLabel() const
{
    const std::optional<QUuid> selected = m_settings.summarization()->selectedPromptId();
    // A selected id that is not in the list, as before the first load, gets the placeholder just
    // as no selection does.
    const auto found = std::find_if(m_prompts.begin(), m_prompts.end(),
        [&selected](const Prompts::Prompt& prompt) { return selected == prompt.id; });
    return found == m_prompts.end() ? QStringLiteral("Select Prompt") : found->title;
}

bool SettingsAdvancedPresenter::isSelectedPrompt(const QUuid& id) const
{
    return m_settings.summarization()->selectedPromptId() == id;
}

void SettingsAdvancedPresenter::choosePrompt(const QUuid& id)
{
    m_settings.summarization()->setSelectedPromptId(id);
}

void SettingsAdvancedPresenter::loadSummarizationPrompts()
{
    // Seeding comes before the fetch, so that prompts it adds are in the list read next.
    m_registry.ensureSeeded(Prompts::Scope::summarization);
    const std::optional<QList<Prompts::Prompt>> loaded = m_storage.fetchPrompts(Prompts::Scope::summarization);
    // The list is published before the selection is touched, so a redraw set off by the repair
    // below can already find the new prompt's title. A failed read publishes an empty list.
    setAvailablePrompts(loaded.value_or(QList<Prompts::Prompt>()));
    // Without a list to check against, a repair would lose the user's choice.
    if (!loaded)
        return;
    Settings& summarization = *m_settings.summarization();
    const std::optional<QUuid> selected = summarization.selectedPromptId();
    // A selection that is still on offer is kept without a write.
    if (selected && std::any_of(m_prompts.begin(), m_prompts.end(), [&](const auto& p) { return p.id == *selected; }))
        return;
    // Reached when nothing is selected or the stored id is no longer offered. With prompts P and Q
    // and a stored id matching neither, P becomes the selection; with no prompts the selection is
    // cleared.
    summarization.setSelectedPromptId(m_prompts.isEmpty() ? std::nullopt : std::optional(m_prompts.first().id));
}

} // namespace Summarization
