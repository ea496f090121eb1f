#pragma once

#include <QString>

#include <optional>

class Settings;

namespace Summarization {

// What the summary pane asks of its view model; the view model implements
// it, a fake stands in for it in the pane's tests.
class SummaryPaneModel {
public:
    virtual ~SummaryPaneModel() = default;

    virtual const QString& summaryText() const = 0;
    virtual const std::optional<QString>& errorMessage() const = 0;
    virtual bool requiresPromptSelection() const = 0;
    virtual bool canAutoRun() const = 0;
    virtual bool isShowingAutoSummaryStream() const = 0;
    virtual const QString& customPromptDraft() const = 0;
    virtual void setCustomPromptDraft(const QString& draft) = 0;

    virtual void prepareInitialState(const ::Settings& settings) = 0;
    virtual void attachAutoSummaryStreamIfNeeded(const ::Settings& settings) = 0;
    virtual void reloadFromCache(const ::Settings& settings) = 0;
    virtual void start(const ::Settings& settings, const std::optional<QString>& overrideSystemPrompt) = 0;
    virtual void enableAutoRunAfterPromptSelection() = 0;
    virtual void runCustomPrompt(const ::Settings& settings) = 0;
    virtual void cancel(bool shouldUpdateJobState) = 0;
    virtual void detachAutoSummaryStream() = 0;
    virtual void cancelAutomaticSummary() = 0;
    virtual void applyFontSize(double size) = 0;
};

} // namespace Summarization
