#include "Features/Summarization/Models/SummaryPaneController.h"

#include "Core/Error.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Models/SummaryPaneModel.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Utilities/Analytics/Analytics.h"

#include <utility>

namespace Summarization {

SummaryPaneController::SummaryPaneController(SummaryPaneModel& model, ::Settings& settings,
    std::shared_ptr<Model::TranscribeJob> job, Library library, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
    , m_job(std::move(job))
    , m_registry(library.registry ? *library.registry : Prompts::Registry::shared())
    , m_storage(library.storage ? *library.storage : Prompts::Storage::shared())
{
}

SummaryPaneController::~SummaryPaneController()
{
    // A pane that goes away counts as leaving; what leaving changes in the
    // job reaches no reaction of this dying pane.
    if (m_job)
        disconnect(m_job.get(), nullptr, this, nullptr);
    leave();
}

SummaryPaneController::ContentState SummaryPaneController::contentState() const
{
    if (!m_settings.summarization()->activeConfiguration())
        return ContentState::noModel;
    // A failure over a summary keeps the summary, the failure above it.
    if (m_model.errorMessage())
        return m_model.summaryText().isEmpty() ? ContentState::failed : ContentState::summary;
    // A run under way shows its text as it comes, whoever started it.
    if (m_model.isShowingAutoSummaryStream() || (m_job && m_job->isSummarizing()))
        return ContentState::summary;
    if (m_model.requiresPromptSelection())
        return ContentState::promptChoice;
    if (!m_model.summaryText().isEmpty())
        return ContentState::summary;
    return ContentState::empty;
}

void SummaryPaneController::appear()
{
    m_left = false;
    m_model.prepareInitialState(m_settings);
    m_model.attachAutoSummaryStreamIfNeeded(m_settings);
    if (!m_following)
        followSettings();
    reloadPrompts();
    Q_EMIT contentStateInputsChanged();
}

void SummaryPaneController::followSettings()
{
    m_following = true;
    Summarization::Settings* summarization = m_settings.summarization();
    m_activeConfiguration = summarization->activeConfiguration();
    m_selectedPromptId = summarization->selectedPromptIdString();
    m_summaryLanguage = summarization->summaryLanguageRawValue();
    connect(summarization, &Summarization::Settings::selectedPromptIdStringChanged, this, [this, summarization] {
        const QString now = summarization->selectedPromptIdString();
        if (std::exchange(m_selectedPromptId, now) == now)
            return;
        startIfPermitted();
        reloadPrompts();
    });
    connect(summarization, &Summarization::Settings::activeConfigurationIdStringChanged, this,
        &SummaryPaneController::activeConfigurationMayHaveChanged);
    connect(summarization, &Summarization::Settings::configurationsChanged, this,
        &SummaryPaneController::activeConfigurationMayHaveChanged);
    connect(summarization, &Summarization::Settings::summaryLanguageChanged, this, [this, summarization] {
        const QString now = summarization->summaryLanguageRawValue();
        if (std::exchange(m_summaryLanguage, now) != now)
            startIfPermitted();
    });
    connect(m_settings.transcript(), &::Settings::Transcript::fontSizeChanged, this,
        [this] { m_model.applyFontSize(m_settings.transcript()->fontSize()); });
    if (m_job) {
        connect(m_job.get(), &Model::TranscribeJob::isSummarizingChanged, this, [this] {
            if (m_job->isSummarizing())
                m_model.attachAutoSummaryStreamIfNeeded(m_settings);
            else
                m_model.reloadFromCache(m_settings);
            Q_EMIT contentStateInputsChanged();
        });
    }
}

void SummaryPaneController::activeConfigurationMayHaveChanged()
{
    // Every field counts: a renamed model or a new address runs again.
    std::optional<ModelConfiguration> active = m_settings.summarization()->activeConfiguration();
    if (active == m_activeConfiguration)
        return;
    m_activeConfiguration = std::move(active);
    startIfPermitted();
    Q_EMIT contentStateInputsChanged();
}

void SummaryPaneController::leave()
{
    if (m_left)
        return;
    m_left = true;
    if (m_model.isShowingAutoSummaryStream()) {
        m_model.cancel(false);
        m_model.detachAutoSummaryStream();
    } else {
        m_model.cancel(true);
    }
}

void SummaryPaneController::selectFromCloud(const Prompts::Prompt& prompt)
{
    m_model.enableAutoRunAfterPromptSelection();
    const std::optional<QUuid> previous = m_settings.summarization()->selectedPromptId();
    m_settings.summarization()->setSelectedPromptId(prompt.id);
    // A new id starts the run through the change reaction.
    if (previous == prompt.id)
        startIfPermitted();
    Q_EMIT contentStateInputsChanged();
}

void SummaryPaneController::selectedInPanel(const Prompts::Prompt&, bool changed)
{
    if (!m_model.requiresPromptSelection())
        return;
    m_model.enableAutoRunAfterPromptSelection();
    if (!changed)
        startIfPermitted();
    Q_EMIT contentStateInputsChanged();
}

void SummaryPaneController::startIfPermitted()
{
    if (!m_model.canAutoRun())
        return;
    m_model.start(m_settings, std::nullopt);
    Q_EMIT contentStateInputsChanged();
}

void SummaryPaneController::cancel()
{
    if (m_model.isShowingAutoSummaryStream())
        m_model.cancelAutomaticSummary();
    else
        m_model.cancel(true);
    Q_EMIT contentStateInputsChanged();
}

void SummaryPaneController::run()
{
    m_model.runCustomPrompt(m_settings);
    Q_EMIT contentStateInputsChanged();
}

void SummaryPaneController::reloadPrompts()
{
    m_registry.ensureSeeded(Prompts::Scope::summarization);
    // A store that cannot be read leaves the cloud as it is.
    std::optional<QList<Prompts::Prompt>> prompts
        = m_storage.fetchPrompts(Prompts::Scope::summarization);
    if (!prompts)
        return;
    m_cloudPrompts = std::move(*prompts);
    Q_EMIT cloudPromptsChanged();
}

std::optional<QString> SummaryPaneController::addPrompt(
    const QString& title, const QString& body, const QString& icon, const QString& iconColor)
{
    Prompts::Prompt added;
    try {
        added = m_registry.addPrompt(Prompts::Scope::summarization, title, body, icon, iconColor);
    } catch (const Core::Error& error) {
        return error.userMessage();
    }
    m_model.enableAutoRunAfterPromptSelection();
    m_model.setCustomPromptDraft(QString());
    m_settings.summarization()->setSelectedPromptId(added.id);
    reloadPrompts();
    Q_EMIT contentStateInputsChanged();
    return std::nullopt;
}

void SummaryPaneController::chooseModelSettingsPage()
{
    m_settings.setSection(SettingsSection::intelligenceModels);
    Analytics::instance().track(QStringLiteral("App_Summarization_NoModel_openSettings"));
}

} // namespace Summarization
