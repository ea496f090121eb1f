/*
 * Takes a job through the checks that precede speaker detection and leaves it failed or cancelled.
 * The job is touched only inside onMain() calls, which hand plain values back to the worker.
 * Missing audio is reported before a missing transcript, and a stop request counts only once both
 * checks have passed.
 */
#include "Features/Diarization/Services/Detector.h"

#include "Features/Diarization/Services/SpeakerEngineSource.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Processing/Transcriber/MainHop.h"

#include "Core/Error.h"

namespace Speakers {

void Detector::detect(std::stop_token stop) const
{
    using Stage = Model::TranscribeStatus::Stage;
    // Sets the status first and then throws, so nothing after a call to it runs. The detail goes
    // to the job, the message to the caller.
    const auto fail = [this](const QString& detail, const QString& message) {
        TranscriberMain::onMain([job = job, detail] { job->status()->progress(Stage::failed, detail); });
        throw Core::Error(message);
    };
    const auto state = TranscriberMain::onMain([job = job] {
        job->status()->progress(Stage::detectingSpeakers, std::nullopt);
        return std::pair(job->isTranscoded(), !job->transcript()->visibleSegments().isEmpty());
    });
    if (!state.first)
        fail(QStringLiteral("Unable to detect speakers: audio is unprocessed"),
            QStringLiteral("The job's audio has not been converted yet. Transcribe it first."));
    if (!state.second)
        fail(QStringLiteral("Unable to detect speakers: no transcription"),
            QStringLiteral("The job has no transcript yet. Transcribe it first."));
    // Cancelling returns normally, so callers cannot tell it from success by the absence of an
    // exception.
    if (stop.stop_requested()) {
        TranscriberMain::onMain(
            [job = job] { job->status()->progress(Stage::cancelled, QStringLiteral("Stopping...")); });
        return;
    }
    // Detection over a finished transcript needs a speaker engine; none runs
    // on this system yet.
    fail(QStringLiteral("failure while detecting speakers"),
        QStringLiteral("Speaker detection is not available on this system yet."));
}

} // namespace Speakers
