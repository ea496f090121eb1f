#include "Features/Summarization/Services/AutoSummaryRunner.h"

#include "Core/Error.h"
#include "Core/SharedSlot.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Services/AutoSummaryStreamHub.h"
#include "Features/Summarization/Services/Service.h"
#include "Features/Summarization/Services/Storage.h"
#include "Features/Summarization/Services/TranscriptText.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Models/TrascribeJob/TranscribeStatus.h"
#include "Models/Transcriber/MainHop.h"
#include "Utilities/Analytics/Analytics.h"

#include <QLoggingCategory>

#include <stop_token>

namespace Summarization {

namespace {

Q_LOGGING_CATEGORY(lcAutoSummary, "orvanta.Summarization.AutoSummary")

using TranscriberMain::onMain;

// What one eligible run works with, read in one main-thread turn.
struct Run {
    ModelConfiguration configuration;
    QString transcript;
    QString prompt;
    SummaryLabel label;
    Options options;
    // Raised by the pane's Cancel through the hub.
    std::stop_token stop;
};

class LanguageModelRunner final : public AutoSummaryRunner {
public:
    void runIfEligible(std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings) override
    {
        if (!job)
            return;
        const std::optional<Run> run = prepare(job, settings);
        if (!run)
            return;
        summarize(job, *run);
    }

private:
    // The run's values with the job's flag set, or none when the job is not
    // to be summarized now; nothing is changed then.
    static std::optional<Run> prepare(const std::shared_ptr<Model::TranscribeJob>& job, ::Settings& settings)
    {
        QPointer<::Settings> guarded(&settings);
        const std::optional<ModelConfiguration> configuration
            = onMain([guarded]() -> std::optional<ModelConfiguration> {
                  Summarization::Settings* summarization = guarded ? guarded->summarization() : nullptr;
                  if (!summarization || !summarization->autoSummarize())
                      return std::nullopt;
                  std::optional<ModelConfiguration> active = summarization->activeConfiguration();
                  if (!active)
                      qCDebug(lcAutoSummary, "Auto summary skipped: no active summarization model");
                  return active;
              });
        if (!configuration)
            return std::nullopt;
        const bool hasPrompts = onMain([] {
            Prompts::Registry::shared().ensureSeeded(Prompts::Scope::summarization);
            const auto prompts = Prompts::Storage::shared().fetchPrompts(Prompts::Scope::summarization);
            return prompts && !prompts->isEmpty();
        });
        if (!hasPrompts) {
            qCDebug(lcAutoSummary, "Auto summary skipped: no summarization prompts available");
            return std::nullopt;
        }
        // The test and the setting of the flag are one turn, so a pane that
        // starts a summary meanwhile is never run over.
        return onMain([job, guarded, configuration]() -> std::optional<Run> {
            Summarization::Settings* summarization = guarded ? guarded->summarization() : nullptr;
            if (!summarization || job->isSummarizing()
                || job->status()->stage() != Model::TranscribeStatus::Stage::done)
                return std::nullopt;
            const QString transcript
                = job->transcript() ? TranscriptText::of(*job->transcript(), *guarded).trimmed() : QString();
            if (transcript.isEmpty())
                return std::nullopt;
            Run run{*configuration, transcript, {}, {}, {}, {}};
            run.options.promptId = summarization->selectedPromptId();
            const Prompts::Prompt prompt
                = Prompts::Registry::shared().resolvePrompt(run.options.promptId, Prompts::Scope::summarization);
            run.prompt = prompt.userBody;
            run.label = SummaryLabel{SummaryLabel::Kind::prompt, prompt.title};
            const AudioLanguageOption language = summarization->summaryLanguage();
            if (language != AudioLanguageOption::none)
                run.options.language = language;
            run.options.streamingEnabled = true;
            run.options.filterThinkingFromOutput = summarization->filterThinkingFromOutput();
            // The hub holds the run before the flag is seen, so a pane that
            // follows the flag finds the stream to show.
            run.stop = AutoSummaryStreamHub::shared().start(job->id(), run.prompt, run.label);
            job->setIsSummarizing(true);
            return run;
        });
    }

    static Analytics::Parameters parameters(const Run& run)
    {
        return {{QStringLiteral("provider"), Karvex::rawValue(run.configuration.provider)},
            {QStringLiteral("modelId"), run.configuration.modelId}, {QStringLiteral("source"), QStringLiteral("auto")}};
    }

    static void summarize(const std::shared_ptr<Model::TranscribeJob>& job, const Run& run)
    {
        AutoSummaryStreamHub& hub = AutoSummaryStreamHub::shared();
        const QString jobId = job->id();
        const auto clearFlag = [job] { onMain([job] { job->setIsSummarizing(false); }); };
        const std::stop_token stop = run.stop;
        Core::Channel<Karvex::Event> events = onMain([&run] {
            return Service::shared().streamSummary(run.transcript, Karvex::Config::from(run.configuration), run.options);
        });
        // The pane's Cancel reaches the model call through the hub.
        const std::stop_callback cancel(stop, [events]() mutable { events.cancel(); });

        QString streamed;
        std::optional<QString> completed;
        bool ended = false;
        try {
            while (const std::optional<Karvex::Event> event = events.next()) {
                if (event->kind == Karvex::Event::Kind::token) {
                    streamed += event->token;
                    hub.append(jobId, event->token);
                } else {
                    ended = true;
                    if (!event->result.text.isEmpty())
                        completed = event->result.text;
                }
            }
            if (stop.stop_requested()) {
                clearFlag();
                hub.forget(jobId);
                return;
            }
            if (!ended)
                throw Core::Error(QStringLiteral("The model's answer ended before it was complete."));
        } catch (...) {
            clearFlag();
            if (stop.stop_requested()) {
                hub.forget(jobId);
                return;
            }
            const QString message = Core::messageOf(std::current_exception());
            qCCritical(lcAutoSummary, "Auto summary failed: %s", qUtf8Printable(message));
            Analytics::Parameters failed = parameters(run);
            failed.insert(QStringLiteral("error"), message);
            Analytics::instance().track(QStringLiteral("App_Summarization_failed"), failed);
            Analytics::instance().trackError(QStringLiteral("summarization-failed"), message, parameters(run));
            hub.fail(jobId, message);
            return;
        }

        const QString summary = completed.value_or(streamed).trimmed();
        hub.complete(jobId, summary);
        if (!summary.isEmpty()) {
            Analytics::instance().track(QStringLiteral("App_Summarization_completed"), parameters(run));
            onMain([&] { Storage::shared().save(summary, run.prompt, std::nullopt, std::nullopt, jobId, run.label); });
        }
        clearFlag();
    }
};

Core::SharedSlot<AutoSummaryRunner, LanguageModelRunner>& autoSummaryRunnerSlot()
{
    static Core::SharedSlot<AutoSummaryRunner, LanguageModelRunner> slot;
    return slot;
}

} // namespace

AutoSummaryRunner& AutoSummaryRunner::shared()
{
    return autoSummaryRunnerSlot().get();
}

std::unique_ptr<AutoSummaryRunner> AutoSummaryRunner::replaceShared(std::unique_ptr<AutoSummaryRunner> replacement)
{
    return autoSummaryRunnerSlot().replace(std::move(replacement));
}

} // namespace Summarization
