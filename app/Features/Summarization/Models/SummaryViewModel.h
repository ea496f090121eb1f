#pragma once

#include "Features/Summarization/Models/SummaryPaneModel.h"
#include "Features/Summarization/Services/AutoSummaryStreamHub.h"
#include "Features/Summarization/Services/MarkdownStreamRenderer.h"
#include "Utilities/TaskHolder/TaskHolder.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Settings;

namespace Model {
class TranscribeJob;
}

namespace Summarization {

// The state behind a job's summary pane: it shows the cached summary, runs a
// summary with the chosen prompt or the user's free text and streams it into
// the page, caches it, and follows an automatic summary through the stream
// hub. Main thread; events of a run apply only while that run is current, so
// nothing of a cancelled run reaches the state, the cache or the signals.
class SummaryViewModel : public QObject, public SummaryPaneModel {
    Q_OBJECT
public:
    explicit SummaryViewModel(std::shared_ptr<Model::TranscribeJob> job,
        std::unique_ptr<MarkdownStreamRenderer> renderer = {}, QObject* parent = nullptr);
    ~SummaryViewModel() override;

    MarkdownStreamRenderer& renderer() { return *m_renderer; }

    const QString& summaryText() const override { return m_summaryText; }
    const std::optional<QString>& errorMessage() const override { return m_errorMessage; }
    const std::optional<QString>& activePromptText() const { return m_activePromptText; }
    // What produced the summary shown or running: the library prompt's
    // title or the typed question; none for a summary stored without one.
    const std::optional<SummaryLabel>& activeLabel() const { return m_activeLabel; }
    bool requiresPromptSelection() const override { return m_requiresPromptSelection; }
    bool canAutoRun() const override { return m_canAutoRun; }
    bool isShowingAutoSummaryStream() const override { return m_isShowingAutoSummaryStream; }
    const QString& customPromptDraft() const override { return m_customPromptDraft; }
    void setCustomPromptDraft(const QString& draft) override { m_customPromptDraft = draft; }

    void prepareInitialState(const ::Settings& settings) override;
    void attachAutoSummaryStreamIfNeeded(const ::Settings& settings) override;
    // The run the pane watched has ended. A failure it ended with stays
    // shown.
    void reloadFromCache(const ::Settings& settings) override;
    // A run with the default prompt, or with `overrideSystemPrompt` as the
    // instructions. An automatic summary of the job is stopped first: one
    // run per job.
    void start(const ::Settings& settings, const std::optional<QString>& overrideSystemPrompt) override;
    void start(const ::Settings& settings) { start(settings, std::nullopt); }
    void enableAutoRunAfterPromptSelection() override;
    // Runs the trimmed draft; a blank draft does nothing.
    void runCustomPrompt(const ::Settings& settings) override;
    // Runs again with the last free text, or the default prompt. The cached
    // summary stays until the new one is saved.
    void refresh(const ::Settings& settings);
    void clear();
    void cancel(bool shouldUpdateJobState) override;
    // Stops following the automatic summary; it goes on.
    void detachAutoSummaryStream() override;
    // Stops the automatic summary being followed.
    void cancelAutomaticSummary() override;
    void applyFontSize(double size) override;

Q_SIGNALS:
    // On every change, including each appended piece.
    void summaryTextChanged();
    void errorMessageChanged();
    void activePromptTextChanged();
    void activeLabelChanged();
    // `requiresPromptSelection`, `canAutoRun` or `isShowingAutoSummaryStream`.
    void flagsChanged();

private:
    struct Handle {
        std::function<void()> stop;
        void cancel() const
        {
            if (stop)
                stop();
        }
    };
    struct RunState;

    void setSummaryText(const QString& text);
    void appendChunk(const QString& chunk);
    void setErrorMessage(const std::optional<QString>& message);
    void setActivePromptText(const std::optional<QString>& text);
    void setActiveLabel(const std::optional<SummaryLabel>& label);
    void setFlags(bool requiresPromptSelection, bool canAutoRun, bool isShowingAutoSummaryStream);
    void setShowingAutoSummaryStream(bool value);
    void showPromptLine(const std::optional<QString>& prompt, bool showPromptInOutput);
    // Cancels the held run or listener; later events of it are ignored.
    void cancelCurrent();
    void showCached(const CachedSummary& cached, bool showPromptInOutput);
    // After a failed run: the stored summary, if any, stays on screen under
    // the failure.
    void showLastGoodSummary(bool showPromptInOutput);
    void handleHubEvent(const AutoSummaryStreamHub::Event& event, bool showPromptInOutput, double fontSize);
    void setJobSummarizing(bool value);

    std::shared_ptr<Model::TranscribeJob> m_job;
    std::unique_ptr<MarkdownStreamRenderer> m_renderer;
    TaskHolder<Handle> m_task;
    quint64 m_serial = 0;
    QString m_summaryText;
    std::optional<QString> m_errorMessage;
    QString m_customPromptDraft;
    double m_currentFontSize = 24;
    std::optional<QString> m_activeCustomSystemPrompt;
    std::optional<QString> m_activePromptText;
    std::optional<SummaryLabel> m_activeLabel;
    bool m_requiresPromptSelection = false;
    bool m_canAutoRun = false;
    bool m_isShowingAutoSummaryStream = false;
    // The last manual run ended with a failure.
    bool m_lastRunFailed = false;
};

} // namespace Summarization
