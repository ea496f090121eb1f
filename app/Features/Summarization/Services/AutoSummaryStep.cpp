#include "Features/Summarization/Services/AutoSummaryStep.h"

#include "Features/Summarization/Services/AutoSummaryRunner.h"
#include "Models/Settings/Settings.h"

namespace Summarization {

AfterRunStep autoSummaryStep()
{
    AfterRunStep step;
    step.phase = AfterRunStep::Phase::shaping;
    step.enabledBy = &Transcriber::TranscriberConfig::shouldSummarize;
    step.work = [](const AfterRunStep::Context& run) {
        if (run.settings)
            AutoSummaryRunner::shared().runIfEligible(run.job, *run.settings);
    };
    return step;
}

} // namespace Summarization
