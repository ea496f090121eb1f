/*
 * Holds the dictation preferences as a QObject, each as a stored value with a getter, a setter and
 * a change signal. The getters ask the stored value at every call, so this class keeps no second
 * copy that could fall out of step. Ids are kept as text, and the chosen prompt can also be read
 * and set as a QUuid over that same text. Listeners such as the prompt menu watch the text's
 * signal and then read the id.
 */
#pragma once

#include "Models/Settings/StoredValue.h"

#include <QObject>
#include <QUuid>

#include <optional>

namespace Dictation::Models {

// Dictation with the global shortcut. Each preference reads its key at every access and stores at every
// assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString activationMode READ activationMode WRITE setActivationMode NOTIFY activationModeChanged)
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
    // Plain text with no check in this getter, so a caller must cope with a value it does not
    // know.
    QString activationMode() const { return m_activationMode.get(); }
    void setActivationMode(const QString& value);
    bool shouldPauseMusic() const { return m_shouldPauseMusic.get(); }
    void setShouldPauseMusic(bool value);
    bool shouldCopyToClipboard() const { return m_shouldCopyToClipboard.get(); }
    void setShouldCopyToClipboard(bool value);
    // The id, as text, of the model configuration that cleans dictations up.
    QString llmCleanupConfigurationIdString() const { return m_llmCleanupConfigurationIdString.get(); }
    void setLlmCleanupConfigurationIdString(const QString& value);
    // The stored text as it is, even where selectedPromptId() finds no id in it.
    QString selectedPromptIdString() const { return m_selectedPromptIdString.get(); }
    void setSelectedPromptIdString(const QString& value);
    // The chosen prompt; an empty or unparsable key is none.
    std::optional<QUuid> selectedPromptId() const;
    // Stores the id upper-case, or the empty text for none.
    void setSelectedPromptId(const std::optional<QUuid>& id);

Q_SIGNALS:
    // The change signals carry no value; a receiver calls the getter to learn the new one.
    void isEnabledChanged();
    void activationModeChanged();
    void shouldPauseMusicChanged();
    void shouldCopyToClipboardChanged();
    void llmCleanupConfigurationIdStringChanged();
    // The id form has no signal of its own, so this is the one to watch for the chosen prompt.
    void selectedPromptIdStringChanged();

private:
    // One stored value for each property above; a new preference needs its property, getter,
    // setter, signal and member together.
    StoredValue<bool> m_isEnabled;
    StoredValue<QString> m_activationMode;
    StoredValue<bool> m_shouldPauseMusic;
    StoredValue<bool> m_shouldCopyToClipboard;
    StoredValue<QString> m_llmCleanupConfigurationIdString;
    StoredValue<QString> m_selectedPromptIdString;
};

} // namespace Dictation::Models
