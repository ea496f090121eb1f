#include "Features/Integrations/Services/AutoSendStep.h"

#include "Features/Integrations/Services/Service.h"
#include "Models/Settings/Settings.h"
#include "Models/Transcriber/MainHop.h"
#include "Models/TrascribeJob/TranscribeJob.h"

#include "Core/MainThread.h"

namespace Integrations {

AfterRunStep autoSendStep()
{
    AfterRunStep step;
    step.phase = AfterRunStep::Phase::delivering;
    step.applies = [](const AfterRunStep::Context& run) {
        return TranscriberMain::onMain([settings = run.settings] {
            return settings && settings->integrations()->autoSendAfterTranscription()
                && !settings->integrations()->configuredProviders().isEmpty();
        });
    };
    step.work = [](const AfterRunStep::Context& run) {
        try {
            const Store::LinkableJob record = TranscriberMain::await(run.job->store()->job());
            // Started on the main thread, where the settings live; the sends
            // run on their own and nobody waits for them.
            Core::postToMain([job = run.job, settings = run.settings, record] {
                if (!settings)
                    return;
                const QString title = job->name() ? job->name()->title() : QString();
                Service::shared().sendToAllConfigured(record, title, *settings->integrations());
            });
        } catch (const std::exception& error) {
            qCWarning(lcTranscribe) << "Unable to send the transcript to integrations:" << error.what();
        }
    };
    return step;
}

} // namespace Integrations
