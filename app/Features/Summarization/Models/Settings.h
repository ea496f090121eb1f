#pragma once

#include "Features/Summarization/Models/ModelConfiguration.h"
#include "Models/Settings/StoredValue.h"

#include <QList>

#include <optional>

#include <QObject>
#include <QUuid>

namespace Summarization {

// Summaries and the language models configured for them. Each preference reads its key at every access and stores at
// every assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QByteArray configurations READ configurations WRITE setConfigurations NOTIFY configurationsChanged)
    Q_PROPERTY(QString activeConfigurationIdString READ activeConfigurationIdString WRITE setActiveConfigurationIdString
            NOTIFY activeConfigurationIdStringChanged)
    Q_PROPERTY(QString selectedPromptIdString READ selectedPromptIdString WRITE setSelectedPromptIdString NOTIFY
            selectedPromptIdStringChanged)
    Q_PROPERTY(QString summaryLanguage READ summaryLanguage WRITE setSummaryLanguage NOTIFY summaryLanguageChanged)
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
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    // JSON data; empty when nothing is stored.
    QByteArray configurations() const { return m_configurations.get(); }
    void setConfigurations(const QByteArray& value);
    // The stored configurations decoded; data that does not decode reads as
    // no configuration at all.
    QList<ModelConfiguration> configurationList() const;
    // The configuration the active id names, or none.
    std::optional<ModelConfiguration> activeConfiguration() const;
    QString activeConfigurationIdString() const { return m_activeConfigurationIdString.get(); }
    void setActiveConfigurationIdString(const QString& value);
    QString selectedPromptIdString() const { return m_selectedPromptIdString.get(); }
    void setSelectedPromptIdString(const QString& value);
    // The chosen prompt; an empty or unparsable key is none.
    std::optional<QUuid> selectedPromptId() const;
    // Stores the id upper-case, or the empty text for none.
    void setSelectedPromptId(const std::optional<QUuid>& id);
    QString summaryLanguage() const { return m_summaryLanguage.get(); }
    void setSummaryLanguage(const QString& value);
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
    StoredValue<QByteArray> m_configurations;
    StoredValue<QString> m_activeConfigurationIdString;
    StoredValue<QString> m_selectedPromptIdString;
    StoredValue<QString> m_summaryLanguage;
    StoredValue<bool> m_autoSummarize;
    StoredValue<bool> m_showPromptInOutput;
    StoredValue<bool> m_filterThinkingFromOutput;
    StoredValue<bool> m_showSaveHtmlButton;
    bool m_isAddingNewConfiguration = false;
};

} // namespace Summarization
