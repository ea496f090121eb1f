#pragma once

#include "Models/Settings/Dictation/ActivationMode.h"
#include "Utilities/Persistence/StoredValue.h"

#include <QObject>
#include <QUuid>

#include <optional>

namespace Dictation::Models {

// Dictation with the global shortcut. Each preference reads its key at every access and stores at every
// assignment; its own defaults are never written. Every assignment of `isEnabled`, also of the value it
// already has, sends the usage signal "App_Settings_Dictation_changed".
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString activationModeString READ activationModeString WRITE setActivationModeString NOTIFY
            activationModeChanged)
    Q_PROPERTY(bool shouldPauseMusic READ shouldPauseMusic WRITE setShouldPauseMusic NOTIFY shouldPauseMusicChanged)
    Q_PROPERTY(bool shouldCopyToClipboard READ shouldCopyToClipboard WRITE setShouldCopyToClipboard NOTIFY
            shouldCopyToClipboardChanged)
    Q_PROPERTY(QString llmCleanupConfigurationIdString READ llmCleanupConfigurationIdString WRITE
            setLlmCleanupConfigurationIdString NOTIFY llmCleanupConfigurationIdStringChanged)
    Q_PROPERTY(QString selectedPromptIdString READ selectedPromptIdString WRITE setSelectedPromptIdString NOTIFY
            selectedPromptIdStringChanged)

public:
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    bool isEnabled() const { return m_isEnabled.get(); }
    void setIsEnabled(bool value);
    // The stored raw value, as it is.
    QString activationModeString() const { return m_activationMode.get(); }
    void setActivationModeString(const QString& value);
    // A text other than the two raw values reads as push.
    ActivationMode activationMode() const { return activationModeFrom(activationModeString()); }
    void setActivationMode(ActivationMode mode) { setActivationModeString(rawValue(mode)); }
    bool shouldPauseMusic() const { return m_shouldPauseMusic.get(); }
    void setShouldPauseMusic(bool value);
    bool shouldCopyToClipboard() const { return m_shouldCopyToClipboard.get(); }
    void setShouldCopyToClipboard(bool value);
    QString llmCleanupConfigurationIdString() const { return m_llmCleanupConfigurationIdString.get(); }
    void setLlmCleanupConfigurationIdString(const QString& value);
    // The language model that cleans dictations up; none for an empty or
    // unparsable key, which means no clean-up.
    std::optional<QUuid> llmCleanupConfigurationId() const;
    // Stores the id upper-case, or the empty text for none.
    void setLlmCleanupConfigurationId(const std::optional<QUuid>& id);
    QString selectedPromptIdString() const { return m_selectedPromptIdString.get(); }
    void setSelectedPromptIdString(const QString& value);
    // The chosen prompt; an empty or unparsable key is none.
    std::optional<QUuid> selectedPromptId() const;
    // Stores the id upper-case, or the empty text for none.
    void setSelectedPromptId(const std::optional<QUuid>& id);

Q_SIGNALS:
    void isEnabledChanged();
    void activationModeChanged();
    void shouldPauseMusicChanged();
    void shouldCopyToClipboardChanged();
    void llmCleanupConfigurationIdStringChanged();
    void selectedPromptIdStringChanged();

private:
    StoredValue<bool> m_isEnabled;
    StoredValue<QString> m_activationMode;
    StoredValue<bool> m_shouldPauseMusic;
    StoredValue<bool> m_shouldCopyToClipboard;
    StoredValue<QString> m_llmCleanupConfigurationIdString;
    StoredValue<QString> m_selectedPromptIdString;
};

} // namespace Dictation::Models
