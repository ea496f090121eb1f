/*
 * Keeps the dictation prompt list and passes on changes to it or to the choice as one signal,
 * changed(). The list is read by load(), which also runs when the storage reports a change in the
 * dictation scope; construction alone reads nothing. The choice is not kept here: it is read from
 * and written to the dictation settings, whose replacement moves the watch to the new object.
 */
#include "Features/Dictation/Models/PromptMenuModel.h"

#include "Features/Dictation/Models/DictationPrompts.h"
#include "Models/Settings/Dictation/Settings.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Models/Settings/Settings.h"

namespace Dictation::Models {

PromptMenuModel::PromptMenuModel(::Settings& settings, QObject* parent)
    : PromptMenuModel(settings, Prompts::Registry::shared(), Prompts::Storage::shared(), parent)
{
}

PromptMenuModel::PromptMenuModel(
    ::Settings& settings, Prompts::Registry& registry, Prompts::Storage& storage, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_registry(registry)
    , m_storage(storage)
{
    connect(&m_storage, &Prompts::Storage::changed, this, [this](Prompts::Scope scope) {
        if (scope == Prompts::Scope::dictation)
            load();
    });
    // The watch moves first, so that a choice made in answer to changed() is already heard.
    connect(&m_settings, &::Settings::dictationChanged, this, [this] {
        followDictationSettings();
        Q_EMIT changed();
    });
    followDictationSettings();
}

// Unqualified Settings is this namespace's dictation settings; ::Settings is the one that holds
// them.
void PromptMenuModel::followDictationSettings()
{
    // Without this, an earlier object's selection changes would still be passed on, or the same
    // object's twice.
    disconnect(m_selectionWatch);
    if (Settings* dictation = m_settings.dictation())
        m_selectionWatch = connect(dictation, &Settings::selectedPromptIdStringChanged, this, &PromptMenuModel::changed);
}

void PromptMenuModel::load()
{
    const std::optional<QList<Prompts::Prompt>> loaded = loadDictationPrompts(m_registry, m_storage);
    m_prompts = loaded.value_or(QList<Prompts::Prompt>());
    // Without a list to check against, a repair would lose the user's choice.
    if (loaded)
        keepSelectedPromptValid(*m_settings.dictation(), m_prompts);
    Q_EMIT changed();
}

std::optional<QUuid> PromptMenuModel::checkedPromptId() const
{
    return m_settings.dictation()->selectedPromptId();
}

// Emits nothing itself; changed() comes by way of the selection watch.
void PromptMenuModel::choose(const std::optional<QUuid>& id)
{
    m_settings.dictation()->setSelectedPromptId(id);
}

void PromptMenuModel::manage()
{
    m_settings.setSection(SettingsSection::dictation);
}

// Qt menus take a single ampersand as the mark of a shortcut letter and draw a double one as one,
// so "R&D" becomes "R&&D".
QString PromptMenuModel::menuText(const QString& title)
{
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace Dictation::Models
