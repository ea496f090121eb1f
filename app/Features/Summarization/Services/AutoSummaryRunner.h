#pragma once

#include <memory>

class Settings;

namespace Model {
class TranscribeJob;
}

namespace Summarization {

// Makes and stores a summary of a finished job when automatic summaries are
// on, a language model is configured, prompts exist and the job is done;
// otherwise does nothing. Never fails.
class AutoSummaryRunner {
public:
    virtual ~AutoSummaryRunner() = default;

    // The shared runner, made on first use: it asks the active language model
    // through the summarization service, follows the run in the shared
    // stream hub and keeps the summary in the shared store.
    static AutoSummaryRunner& shared();
    // Puts `replacement` in place of the shared runner and hands back the
    // previous one. For tests.
    static std::unique_ptr<AutoSummaryRunner> replaceShared(std::unique_ptr<AutoSummaryRunner> replacement);

    // Worker thread; blocks while the summary is made. The job's flag is
    // tested and set in one main-thread turn, so one job has one summary at
    // a time.
    virtual void runIfEligible(std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings) = 0;
};

} // namespace Summarization
