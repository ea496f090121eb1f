#include "Features/Summarization/Models/Settings.h"

namespace Summarization {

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

} // namespace Summarization
