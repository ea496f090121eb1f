/*
 * Persists the dictation preferences, writing each to the store before emitting its change signal.
 * The two optional ids are views of text preferences: their getters parse the stored text at each
 * call and their setters go through the text setters, so both forms share one key and one signal.
 * Only the enabled switch reports usage.
 */
#include "Models/Settings/Dictation/Settings.h"

#include "Utilities/Analytics/UsageSignal.h"
#include "Utilities/UUID/UUIDv6.h"

namespace Dictation::Models {

// Until something is stored, dictation is on and works by "Push to Talk"; both ids start as the
// empty text, which reads as none.
Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_isEnabled(store, QStringLiteral("dictation.enabled"), true)
    , m_activationMode(store, QStringLiteral("dictation.activationMode"), QStringLiteral("Push to Talk"))
    , m_shouldPauseMusic(store, QStringLiteral("dictation.shouldPauseMusic"), false)
    , m_shouldCopyToClipboard(store, QStringLiteral("dictation.shouldCopyToClipboard"), false)
    , m_llmCleanupConfigurationIdString(store, QStringLiteral("dictation.llm_cleanup_configuration_id"), QString())
    , m_selectedPromptIdString(store, QStringLiteral("dictation.selected_prompt_id"), QString())
{
}

void Settings::setIsEnabled(bool value)
{
    m_isEnabled.set(value);
    Q_EMIT isEnabledChanged();
    UsageSignal::flag("App_Settings_Dictation_changed", value);
}

void Settings::setActivationModeString(const QString& value)
{
    // Not checked against the two raw values: an unknown text stays in the store as written.
    m_activationMode.set(value);
    Q_EMIT activationModeChanged();
}

void Settings::setShouldPauseMusic(bool value)
{
    m_shouldPauseMusic.set(value);
    Q_EMIT shouldPauseMusicChanged();
}

void Settings::setShouldCopyToClipboard(bool value)
{
    m_shouldCopyToClipboard.set(value);
    Q_EMIT shouldCopyToClipboardChanged();
}

void Settings::setLlmCleanupConfigurationIdString(const QString& value)
{
    m_llmCleanupConfigurationIdString.set(value);
    Q_EMIT llmCleanupConfigurationIdStringChanged();
}

void Settings::setSelectedPromptIdString(const QString& value)
{
    m_selectedPromptIdString.set(value);
    Q_EMIT selectedPromptIdStringChanged();
}

std::optional<QUuid> Settings::llmCleanupConfigurationId() const
{
    return UUID::fromText(llmCleanupConfigurationIdString());
}

void Settings::setLlmCleanupConfigurationId(const std::optional<QUuid>& id)
{
    // Clearing the id writes an empty text through the text setter, so listeners are notified of
    // that too.
    setLlmCleanupConfigurationIdString(id ? UUID::text(*id) : QString());
}

std::optional<QUuid> Settings::selectedPromptId() const
{
    return UUID::fromText(selectedPromptIdString());
}

void Settings::setSelectedPromptId(const std::optional<QUuid>& id)
{
    setSelectedPromptIdString(id ? UUID::text(*id) : QString());
}

} // namespace Dictation::Models
