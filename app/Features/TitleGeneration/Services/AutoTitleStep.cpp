#include "Features/TitleGeneration/Services/AutoTitleStep.h"

#include "Features/TitleGeneration/Services/Service.h"
#include "Models/Settings/Settings.h"
#include "Models/Transcriber/MainHop.h"
#include "Models/TrascribeJob/TranscribeJob.h"

#include "Core/Error.h"

namespace TitleGeneration {

AfterRunStep autoTitleStep()
{
    AfterRunStep step;
    step.phase = AfterRunStep::Phase::shaping;
    step.enabledBy = &Transcriber::TranscriberConfig::shouldGenerateTitle;
    step.applies = [](const AfterRunStep::Context& run) {
        const bool wanted = TranscriberMain::onMain(
            [settings = run.settings] { return settings && settings->general()->autoGenerateTitle(); });
        return wanted
            && TranscriberMain::await(run.job->store()->job()).category().rawValue() != QLatin1String("download");
    };
    step.work = [](const AfterRunStep::Context& run) {
        try {
            if (!run.settings)
                return;
            const QString title = Service::shared().generateTitle(run.job->id(), run.job->store(), *run.settings);
            TranscriberMain::await(TranscriberMain::onMain([job = run.job, title] { return job->rename(title); }));
            // Titles come from the transcript, which stays out of the log.
            qCInfo(lcTranscribe, "Auto-generated title: %lld characters", static_cast<long long>(title.size()));
        } catch (...) {
            qCWarning(lcTranscribe).noquote()
                << "Auto title generation failed:" << Core::messageOf(std::current_exception());
        }
    };
    return step;
}

} // namespace TitleGeneration
