#include "Features/Summarization/Models/SummaryViewModel.h"

#include "Core/Error.h"
#include "Features/Prompts/Models/Registry.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Services/Service.h"
#include "Features/Summarization/Services/Storage.h"
#include "Features/Summarization/Services/TranscriptText.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"
#include "Utilities/Analytics/Analytics.h"

namespace Summarization {

// What a manual run collects from its stream.
struct SummaryViewModel::RunState {
    ModelConfiguration configuration;
    std::optional<AudioLanguageOption> language;
    QString promptText;
    SummaryLabel label;
    QString aggregated;
    std::optional<QString> finalSummary;
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    bool completed = false;

    Analytics::Parameters parameters() const
    {
        return {{QStringLiteral("provider"), Karvex::rawValue(configuration.provider)},
            {QStringLiteral("modelId"), configuration.modelId}};
    }
};

SummaryViewModel::SummaryViewModel(
    std::shared_ptr<Model::TranscribeJob> job, std::unique_ptr<MarkdownStreamRenderer> renderer, QObject* parent)
    : QObject(parent)
    , m_job(std::move(job))
    , m_renderer(renderer ? std::move(renderer) : std::make_unique<MarkdownStreamRenderer>())
{
}

SummaryViewModel::~SummaryViewModel()
{
    cancelCurrent();
}

void SummaryViewModel::setSummaryText(const QString& text)
{
    if (text == m_summaryText)
        return;
    m_summaryText = text;
    Q_EMIT summaryTextChanged();
}

void SummaryViewModel::appendChunk(const QString& chunk)
{
    const bool wasEmpty = m_summaryText.isEmpty();
    m_summaryText += chunk;
    Q_EMIT summaryTextChanged();
    m_renderer->appendMarkdown(chunk);
    if (wasEmpty && !m_summaryText.isEmpty())
        m_renderer->updateLoading(false);
}

void SummaryViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void SummaryViewModel::setActivePromptText(const std::optional<QString>& text)
{
    if (text == m_activePromptText)
        return;
    m_activePromptText = text;
    Q_EMIT activePromptTextChanged();
}

void SummaryViewModel::setActiveLabel(const std::optional<SummaryLabel>& label)
{
    if (label == m_activeLabel)
        return;
    m_activeLabel = label;
    Q_EMIT activeLabelChanged();
}

void SummaryViewModel::setFlags(bool requiresPromptSelection, bool canAutoRun, bool isShowingAutoSummaryStream)
{
    if (requiresPromptSelection == m_requiresPromptSelection && canAutoRun == m_canAutoRun
        && isShowingAutoSummaryStream == m_isShowingAutoSummaryStream)
        return;
    m_requiresPromptSelection = requiresPromptSelection;
    m_canAutoRun = canAutoRun;
    m_isShowingAutoSummaryStream = isShowingAutoSummaryStream;
    Q_EMIT flagsChanged();
}

void SummaryViewModel::setShowingAutoSummaryStream(bool value)
{
    setFlags(m_requiresPromptSelection, m_canAutoRun, value);
}

void SummaryViewModel::showPromptLine(const std::optional<QString>& prompt, bool showPromptInOutput)
{
    m_renderer->setPrompt(showPromptInOutput ? prompt : std::nullopt);
}

void SummaryViewModel::cancelCurrent()
{
    ++m_serial;
    m_task.cancel();
}

void SummaryViewModel::setJobSummarizing(bool value)
{
    if (m_job)
        m_job->setIsSummarizing(value);
}

void SummaryViewModel::showCached(const CachedSummary& cached, bool showPromptInOutput)
{
    setSummaryText(cached.text);
    setActivePromptText(cached.prompt);
    setActiveLabel(cached.label);
    showPromptLine(cached.prompt, showPromptInOutput);
    m_renderer->replace(cached.text);
    m_renderer->updateLoading(false);
    setFlags(false, true, false);
    m_activeCustomSystemPrompt.reset();
}

void SummaryViewModel::showLastGoodSummary(bool showPromptInOutput)
{
    const std::optional<CachedSummary> cached = Storage::shared().loadSummary(m_job->id());
    if (!cached)
        return;
    // A retry asks again what failed, not what was shown before.
    const std::optional<QString> asked = m_activeCustomSystemPrompt;
    showCached(*cached, showPromptInOutput);
    m_activeCustomSystemPrompt = asked;
}

void SummaryViewModel::prepareInitialState(const ::Settings& settings)
{
    const std::optional<CachedSummary> cached = Storage::shared().loadSummary(m_job->id());
    m_currentFontSize = settings.transcript()->fontSize();
    m_renderer->updateFontSize(m_currentFontSize);
    if (cached) {
        showCached(*cached, settings.summarization()->showPromptInOutput());
        return;
    }
    setSummaryText(QString());
    const bool running = m_job->isSummarizing();
    if (running)
        setErrorMessage(std::nullopt);
    setActivePromptText(std::nullopt);
    setActiveLabel(std::nullopt);
    m_renderer->setPrompt(std::nullopt);
    m_renderer->resetContent();
    m_renderer->updateLoading(running);
    setFlags(!running, false, false);
    m_activeCustomSystemPrompt.reset();
}

void SummaryViewModel::reloadFromCache(const ::Settings& settings)
{
    const std::optional<CachedSummary> cached = Storage::shared().loadSummary(m_job->id());
    m_currentFontSize = settings.transcript()->fontSize();
    m_renderer->updateFontSize(m_currentFontSize);
    if (cached && !m_lastRunFailed) {
        showCached(*cached, settings.summarization()->showPromptInOutput());
        setErrorMessage(std::nullopt);
        return;
    }
    m_renderer->updateLoading(false);
    setFlags(m_requiresPromptSelection, true, false);
}

void SummaryViewModel::start(const ::Settings& settings, const std::optional<QString>& overrideSystemPrompt)
{
    cancelCurrent();
    // One run per job: an automatic summary under way gives way.
    AutoSummaryStreamHub::shared().cancelAutomatic(m_job->id());
    const Summarization::Settings& summarization = *settings.summarization();
    const std::optional<ModelConfiguration> configuration = summarization.activeConfiguration();
    // Marked as running before the text and the failure go: for a moment
    // with neither, the pane would show its empty page and drop the one
    // that keeps the previous summary, dimmed, until the new text comes.
    if (configuration)
        setJobSummarizing(true);
    setErrorMessage(std::nullopt);
    setSummaryText(QString());
    m_lastRunFailed = false;
    m_currentFontSize = settings.transcript()->fontSize();
    m_activeCustomSystemPrompt = overrideSystemPrompt;
    setActivePromptText(overrideSystemPrompt);
    showPromptLine(overrideSystemPrompt, summarization.showPromptInOutput());
    setFlags(false, true, false);

    if (!configuration) {
        setActiveLabel(std::nullopt);
        setJobSummarizing(false);
        m_renderer->updateLoading(false);
        m_renderer->resetContent();
        return;
    }
    m_renderer->prepareForStreaming(m_currentFontSize);

    auto run = std::make_shared<RunState>();
    run->configuration = *configuration;
    const AudioLanguageOption language = summarization.summaryLanguage();
    if (language != AudioLanguageOption::none)
        run->language = language;
    Options options;
    options.language = run->language;
    options.streamingEnabled = true;
    options.filterThinkingFromOutput = summarization.filterThinkingFromOutput();
    options.promptId = overrideSystemPrompt ? std::nullopt : summarization.selectedPromptId();
    options.customSystemPrompt = overrideSystemPrompt;
    if (overrideSystemPrompt) {
        run->promptText = *overrideSystemPrompt;
        run->label = SummaryLabel{SummaryLabel::Kind::question, *overrideSystemPrompt};
    } else {
        const Prompts::Prompt prompt
            = Prompts::Registry::shared().resolvePrompt(options.promptId, Prompts::Scope::summarization);
        run->promptText = prompt.userBody;
        run->label = SummaryLabel{SummaryLabel::Kind::prompt, prompt.title};
    }
    setActivePromptText(run->promptText);
    setActiveLabel(run->label);
    showPromptLine(run->promptText, summarization.showPromptInOutput());

    const QString text = m_job->transcript() ? TranscriptText::of(*m_job->transcript(), settings) : QString();
    Core::Channel<Karvex::Event> events
        = Service::shared().streamSummary(text, Karvex::Config::from(*configuration), options);
    const quint64 serial = m_serial;
    m_task.setTask(Handle{[events]() mutable { events.cancel(); }});
    events.onReceive(
        this,
        [this, run, serial](const Karvex::Event& event) {
            if (serial != m_serial)
                return;
            if (event.kind == Karvex::Event::Kind::token) {
                run->aggregated += event.token;
                appendChunk(event.token);
                return;
            }
            run->completed = true;
            const QString finalText = event.result.text.isEmpty() ? run->aggregated : event.result.text;
            run->finalSummary = finalText;
            if (event.result.usage) {
                run->inputTokens = event.result.usage->inputTokens;
                run->outputTokens = event.result.usage->outputTokens;
            }
            setSummaryText(finalText);
            m_renderer->replace(finalText);
            m_renderer->updateLoading(false);
        },
        [this, run, serial, showPromptInOutput = summarization.showPromptInOutput()](std::exception_ptr error) {
            if (serial != m_serial)
                return;
            if (!error && !run->completed)
                error = std::make_exception_ptr(
                    Core::Error(QStringLiteral("The model's answer ended before it was complete.")));
            if (error) {
                const QString message = Core::messageOf(error);
                Analytics::Parameters failed = run->parameters();
                failed.insert(QStringLiteral("error"), message);
                Analytics::instance().track(QStringLiteral("App_Summarization_failed"), failed);
                Analytics::instance().trackError(QStringLiteral("summarization-failed"), message, run->parameters());
                m_lastRunFailed = true;
                showLastGoodSummary(showPromptInOutput);
                setErrorMessage(message);
                setJobSummarizing(false);
                m_renderer->updateLoading(false);
                return;
            }
            if (run->finalSummary && !run->finalSummary->isEmpty())
                Storage::shared().save(*run->finalSummary, run->promptText, run->inputTokens, run->outputTokens,
                    m_job->id(), run->label);
            Analytics::Parameters completed = run->parameters();
            completed.insert(QStringLiteral("language"),
                run->language ? run->language->displayName() : QStringLiteral("default"));
            completed.insert(QStringLiteral("inputTokens"), QString::number(run->inputTokens.value_or(0)));
            completed.insert(QStringLiteral("outputTokens"), QString::number(run->outputTokens.value_or(0)));
            Analytics::instance().track(QStringLiteral("App_Summarization_completed"), completed);
            setJobSummarizing(false);
        });
}

void SummaryViewModel::enableAutoRunAfterPromptSelection()
{
    setFlags(false, true, m_isShowingAutoSummaryStream);
}

void SummaryViewModel::runCustomPrompt(const ::Settings& settings)
{
    const QString draft = m_customPromptDraft.trimmed();
    if (!draft.isEmpty())
        start(settings, draft);
}

void SummaryViewModel::refresh(const ::Settings& settings)
{
    setFlags(false, true, false);
    start(settings, m_activeCustomSystemPrompt);
}

void SummaryViewModel::clear()
{
    cancelCurrent();
    Storage::shared().purge(m_job->id());
    setSummaryText(QString());
    setErrorMessage(std::nullopt);
    setActivePromptText(std::nullopt);
    setActiveLabel(std::nullopt);
    m_activeCustomSystemPrompt.reset();
    m_renderer->setPrompt(std::nullopt);
    m_renderer->resetContent();
    m_renderer->updateLoading(false);
    setJobSummarizing(false);
    setFlags(true, false, false);
}

void SummaryViewModel::cancel(bool shouldUpdateJobState)
{
    cancelCurrent();
    if (shouldUpdateJobState)
        setJobSummarizing(false);
    m_renderer->updateLoading(false);
    setShowingAutoSummaryStream(false);
}

void SummaryViewModel::detachAutoSummaryStream()
{
    AutoSummaryStreamHub::shared().detach(m_job->id());
}

void SummaryViewModel::cancelAutomaticSummary()
{
    AutoSummaryStreamHub::shared().cancelAutomatic(m_job->id());
    cancel(false);
}

void SummaryViewModel::applyFontSize(double size)
{
    if (size == m_currentFontSize)
        return;
    m_currentFontSize = size;
    m_renderer->updateFontSize(size);
}

void SummaryViewModel::attachAutoSummaryStreamIfNeeded(const ::Settings& settings)
{
    if (m_isShowingAutoSummaryStream)
        return;
    AutoSummaryStreamHub& hub = AutoSummaryStreamHub::shared();
    if (!hub.isRunning(m_job->id()))
        return;
    const bool showPromptInOutput = settings.summarization()->showPromptInOutput();
    const double fontSize = settings.transcript()->fontSize();
    cancelCurrent();
    const quint64 serial = m_serial;
    Core::Channel<AutoSummaryStreamHub::Event> events = hub.stream(m_job->id());
    m_task.setTask(Handle{[events]() mutable { events.cancel(); }});
    events.onReceive(
        this,
        [this, serial, showPromptInOutput, fontSize](const AutoSummaryStreamHub::Event& event) {
            if (serial == m_serial)
                handleHubEvent(event, showPromptInOutput, fontSize);
        },
        [this, serial](std::exception_ptr) {
            if (serial == m_serial)
                setShowingAutoSummaryStream(false);
        });
}

void SummaryViewModel::handleHubEvent(const AutoSummaryStreamHub::Event& event, bool showPromptInOutput, double fontSize)
{
    using Kind = AutoSummaryStreamHub::Event::Kind;
    switch (event.kind) {
    case Kind::snapshot:
        setErrorMessage(std::nullopt);
        setFlags(false, false, event.isLoading);
        setActivePromptText(event.prompt);
        setActiveLabel(event.label);
        m_activeCustomSystemPrompt.reset();
        m_currentFontSize = fontSize;
        m_renderer->prepareForStreaming(fontSize);
        showPromptLine(event.prompt, showPromptInOutput);
        setSummaryText(event.text);
        m_renderer->replace(event.text);
        m_renderer->updateLoading(event.isLoading && event.text.isEmpty());
        break;
    case Kind::token:
        appendChunk(event.text);
        break;
    case Kind::completed:
        setSummaryText(event.text);
        m_renderer->replace(event.text);
        m_renderer->updateLoading(false);
        setFlags(m_requiresPromptSelection, true, false);
        break;
    case Kind::failed:
        showLastGoodSummary(showPromptInOutput);
        setErrorMessage(event.text);
        m_renderer->updateLoading(false);
        setShowingAutoSummaryStream(false);
        break;
    }
}

} // namespace Summarization
