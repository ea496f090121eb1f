#pragma once

#include "Models/Settings/Summarization/ModelConfiguration.h"
#include "Processing/Downloading/AudioLanguageOption.h"
#include "Utilities/Persistence/StoredValue.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace Summarization {

// Summaries and the language models configured for them. Each preference reads its key at every access and stores at
// every assignment; its own defaults are never written. Main thread, like the other settings sections.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString activeConfigurationIdString READ activeConfigurationIdString WRITE setActiveConfigurationIdString
            NOTIFY activeConfigurationIdStringChanged)
    Q_PROPERTY(QString selectedPromptIdString READ selectedPromptIdString WRITE setSelectedPromptIdString NOTIFY
            selectedPromptIdStringChanged)
    Q_PROPERTY(bool autoSummarize READ autoSummarize WRITE setAutoSummarize NOTIFY autoSummarizeChanged)
    Q_PROPERTY(
        bool showPromptInOutput READ showPromptInOutput WRITE setShowPromptInOutput NOTIFY showPromptInOutputChanged)
    Q_PROPERTY(bool filterThinkingFromOutput READ filterThinkingFromOutput WRITE setFilterThinkingFromOutput NOTIFY
            filterThinkingFromOutputChanged)
    Q_PROPERTY(
        bool showSaveHtmlButton READ showSaveHtmlButton WRITE setShowSaveHtmlButton NOTIFY showSaveHtmlButtonChanged)
    Q_PROPERTY(bool isAddingNewConfiguration READ isAddingNewConfiguration WRITE setIsAddingNewConfiguration NOTIFY
            isAddingNewConfigurationChanged)

public:
    // What an update does to a configuration's server address.
    struct AddressChange {
        enum class Kind {
            keep,
            set,
            clear,
        };
        Kind kind = Kind::keep;
        QUrl url;

        static AddressChange keep() { return {}; }
        static AddressChange set(QUrl url) { return {Kind::set, std::move(url)}; }
        static AddressChange clear() { return {Kind::clear, {}}; }
    };

    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    // The configured models in the order they were added. An element that
    // does not read (a provider this version does not know, a missing key, a
    // bad address) is left out with a log line, and every write keeps it
    // where it stands, so a newer version's configurations survive.
    QList<ModelConfiguration> configurations() const;
    // Stores `list` in place of the readable configurations.
    void setConfigurations(const QList<ModelConfiguration>& list);

    // The model of summaries, titles and the developer interface.
    std::optional<QUuid> activeConfigurationId() const;
    void setActiveConfigurationId(const std::optional<QUuid>& id);
    // The configuration the active id names, or none.
    std::optional<ModelConfiguration> activeConfiguration() const;
    // The stored text of the active id: upper-case, or empty for none.
    QString activeConfigurationIdString() const { return m_activeConfigurationIdString.get(); }
    void setActiveConfigurationIdString(const QString& value);

    // Appends `configuration`; it becomes active when none is.
    void addConfiguration(const ModelConfiguration& configuration);
    // Removes every configuration with its id. When it was the active one,
    // the first remaining configuration of the same kind (on this machine or
    // in the cloud) becomes active, else none: summaries never move to a
    // provider the user did not choose.
    void removeConfiguration(const ModelConfiguration& configuration);
    // Makes the configuration with its id active; nothing when none has it.
    void setActiveConfiguration(const ModelConfiguration& configuration);
    // Changes the given fields of the first configuration with `id`; its id,
    // creation date and place stay. Nothing when no configuration has `id`.
    void updateConfiguration(const QUuid& id, std::optional<Karvex::Provider> provider,
        std::optional<QString> modelId, std::optional<QString> displayName,
        AddressChange baseURL = AddressChange::keep());

    QString selectedPromptIdString() const { return m_selectedPromptIdString.get(); }
    void setSelectedPromptIdString(const QString& value);
    // The chosen prompt; an empty or unparsable key is none.
    std::optional<QUuid> selectedPromptId() const;
    // Stores the id upper-case, or the empty text for none.
    void setSelectedPromptId(const std::optional<QUuid>& id);

    // The language summaries are asked in; a stored value that names no
    // language reads as `none`.
    AudioLanguageOption summaryLanguage() const;
    void setSummaryLanguage(AudioLanguageOption language);
    QString summaryLanguageRawValue() const { return m_summaryLanguage.get(); }

    bool autoSummarize() const { return m_autoSummarize.get(); }
    void setAutoSummarize(bool value);
    bool showPromptInOutput() const { return m_showPromptInOutput.get(); }
    void setShowPromptInOutput(bool value);
    bool filterThinkingFromOutput() const { return m_filterThinkingFromOutput.get(); }
    void setFilterThinkingFromOutput(bool value);
    bool showSaveHtmlButton() const { return m_showSaveHtmlButton.get(); }
    void setShowSaveHtmlButton(bool value);
    // Whether a new model configuration is being added; in memory only.
    bool isAddingNewConfiguration() const { return m_isAddingNewConfiguration; }
    void setIsAddingNewConfiguration(bool value);

Q_SIGNALS:
    void configurationsChanged();
    void activeConfigurationIdStringChanged();
    void selectedPromptIdStringChanged();
    void summaryLanguageChanged();
    void autoSummarizeChanged();
    void showPromptInOutputChanged();
    void filterThinkingFromOutputChanged();
    void showSaveHtmlButtonChanged();
    void isAddingNewConfigurationChanged();

private:
    struct Element;
    QList<Element> elements() const;
    void storeElements(const QList<Element>& elements);
    // Sets the active id and signals when it changed.
    void changeActiveId(const std::optional<QUuid>& id);

    StoredValue<QByteArray> m_configurations;
    StoredValue<QString> m_activeConfigurationIdString;
    StoredValue<QString> m_selectedPromptIdString;
    StoredValue<QString> m_summaryLanguage;
    StoredValue<bool> m_autoSummarize;
    StoredValue<bool> m_showPromptInOutput;
    StoredValue<bool> m_filterThinkingFromOutput;
    StoredValue<bool> m_showSaveHtmlButton;
    bool m_isAddingNewConfiguration = false;
    // The stored data whose unreadable elements were last reported, so a
    // list read at every access is reported once.
    mutable QByteArray m_reportedData;
};

} // namespace Summarization
