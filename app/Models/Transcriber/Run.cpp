#include "Models/Transcriber/Transcriber.h"

#include "Models/Transcriber/MainHop.h"
#include "Models/Transcriber/TrackJob.h"
#include "Models/Transcriber/WorkingJobs.h"

#include "Core/Background.h"
#include "Models/Settings/Settings.h"
#include "Models/Transcriber/AfterRunStep.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Services/Notifications/Notifications.h"
#include "Services/Sounds/SoundPlayer.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <QLoggingCategory>

#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcTranscribe, "orvanta.transcribe")

using TranscriberMain::await;
using TranscriberMain::onMain;

namespace {

using Stage = Model::TranscribeStatus::Stage;

// Holds the job for work off the main thread and lets go of it there, where
// the job's objects live.
class MainThreadJob {
public:
    explicit MainThreadJob(Transcriber::JobPtr job)
        : m_job(std::move(job))
    {
    }
    MainThreadJob(const MainThreadJob&) = default;
    ~MainThreadJob()
    {
        if (m_job && !Core::isMainThread())
            Core::postToMain([job = std::move(m_job)] {});
    }
    const Transcriber::JobPtr& operator*() const { return m_job; }
    Model::TranscribeJob* operator->() const { return m_job.get(); }

private:
    Transcriber::JobPtr m_job;
};

// The first error of the run's two tasks; the other task is stopped then.
class FirstError {
public:
    void record(std::exception_ptr error, std::stop_source& group)
    {
        {
            std::lock_guard lock(m_lock);
            if (!m_error)
                m_error = std::move(error);
        }
        group.request_stop();
    }
    std::exception_ptr error() const
    {
        std::lock_guard lock(m_lock);
        return m_error;
    }

private:
    mutable std::mutex m_lock;
    std::exception_ptr m_error;
};

// Starts, in the order they were given, the steps of `phase` that this run
// calls for; each first waits for `before`.
QList<QFuture<void>> startAfterRunSteps(const AfterRunSteps& steps, AfterRunStep::Phase phase,
    const Transcriber::TranscriberConfig& config, const MainThreadJob& job, const QPointer<::Settings>& settings,
    const QList<QFuture<void>>& before)
{
    QList<QFuture<void>> started;
    for (const AfterRunStep& step : steps.steps()) {
        if (step.phase != phase || !step.work)
            continue;
        if (step.enabledBy && !(config.*step.enabledBy))
            continue;
        if (step.applies && !step.applies(AfterRunStep::Context{*job, settings}))
            continue;
        started.append(Core::runBlocking([job, settings, before, work = step.work] {
            for (QFuture<void> earlier : before)
                earlier.waitForFinished();
            work(AfterRunStep::Context{*job, settings});
        }));
    }
    return started;
}

} // namespace

void Transcriber::transcribe(std::stop_token stop)
{
    const WorkingJobs::Mark working(m_job->id());
    await(onMain([job = m_job] { return job->reset(); }));
    const Outcome outcome = doTranscribe(stop);
    // The steps after transcription follow a finished transcript only: a
    // cancelled or failed run shows its own state and nothing else.
    if (outcome == Outcome::done)
        startCompletionSteps();
    const bool hasSegments = !await(m_job->store()->job()).segments().isEmpty();
    if (hasSegments)
        onMain([job = m_job] { job->setIsReadyToRecognizeSpeakers(true); });
}

Transcriber::Outcome Transcriber::doTranscribe(std::stop_token stop)
{
    onMain([job = m_job] {
        job->nextStage();
        job->status()->progress(job->status()->progress(), QStringLiteral("Preparing audio..."));
    });
    try {
        // Marked before any work, so a run that dies with the process is
        // found interrupted at the next start.
        await(m_job->store()->beginTranscribing());
        Core::checkCancellation(stop);
        const QList<TrackJobPtr> trackJobs = tracks(stop);
        await(m_job->store()->finishTranscoding());
        onMain([job = m_job] {
            job->setIsTranscoded(true);
            job->nextStage();
        });
        Core::checkCancellation(stop);
        const std::optional<QString> speakerProblem = doTranscribe(trackJobs, stop);
        await(m_job->store()->finishTranscribing());
        onMain([job = m_job, speakerProblem] {
            job->setIsTranscribed(true);
            job->nextStage();
            // The transcript stands; the job says why it has no speakers.
            if (speakerProblem)
                job->status()->progress(job->status()->progress(), *speakerProblem);
        });
        sendUsage(Outcome::done, {});
        return Outcome::done;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (stop.stop_requested()) {
            qCInfo(lcTranscribe) << "Transcribe job was cancelled";
            onMain([job = m_job] {
                job->status()->progress(Stage::cancelled, QStringLiteral("Transcribe job was cancelled"));
            });
            // Stopped by the user, the segments so far are the transcript.
            // Stopped by quitting, the run stays under way on disk, so the
            // next start shows the job interrupted and offers it again.
            const bool quitting = onMain([job = m_job] { return job->isQuitting(); });
            if (!quitting && !await(m_job->store()->job()).segments().isEmpty()) {
                await(m_job->store()->finishTranscribing());
                onMain([job = m_job] { job->setIsTranscribed(true); });
            }
            return Outcome::cancelled;
        }
        const QString message = Core::messageOf(error);
        qCWarning(lcTranscribe).noquote() << "Unable to transcribe:" << message;
        onMain([job = m_job, message] { job->status()->progress(Stage::failed, message); });
        // The failure was shown; the next start has nothing to add. A record
        // that cannot be written here leaves the job found interrupted then.
        m_job->store()->failTranscribing().onFailed([](const std::exception& writeError) {
            qCWarning(lcTranscribe) << "Unable to record the failed run:" << writeError.what();
        });
        sendUsage(Outcome::failed, message);
        return Outcome::failed;
    }
}

std::optional<QString> Transcriber::doTranscribe(const QList<TrackJobPtr>& trackJobs, std::stop_token stop)
{
    std::stop_source group;
    std::stop_callback linked(stop, [&group] { group.request_stop(); });
    FirstError first;
    std::thread speakerTask;
    // Speaker detection failing (its models missing, refused or not loading)
    // fails that step alone: the transcription goes on without speakers.
    std::exception_ptr speakerFailure;
    if (m_config.shouldDiarize) {
        speakerTask = std::thread([this, &trackJobs, &group, &first, &speakerFailure] {
            try {
                speakers(trackJobs, group.get_token());
            } catch (...) {
                if (group.get_token().stop_requested())
                    first.record(std::current_exception(), group);
                else
                    speakerFailure = std::current_exception();
            }
        });
    }
    try {
        transcript(trackJobs, group.get_token());
        if (m_config.shouldDiarize)
            onMain([job = m_job] { job->status()->progress(Stage::detectingSpeakers, std::nullopt); });
    } catch (...) {
        first.record(std::current_exception(), group);
    }
    if (speakerTask.joinable())
        speakerTask.join();
    if (const std::exception_ptr error = first.error())
        std::rethrow_exception(error);
    std::optional<QString> speakerProblem;
    if (speakerFailure) {
        for (const TrackJobPtr& track : trackJobs)
            track->setSpeakers({});
        speakerProblem = QStringLiteral("Speaker detection could not run: %1").arg(Core::messageOf(speakerFailure));
        qCWarning(lcTranscribe).noquote() << *speakerProblem;
    }
    resegment(trackJobs);
    return speakerProblem;
}

void Transcriber::sendUsage(Outcome outcome, const QString& error)
{
    struct Facts {
        QString model;
        QString engine;
        QString language;
        qsizetype segments = 0;
    };
    const Facts facts = onMain([job = m_job] {
        Facts f;
        if (job->model()) {
            f.model = job->model()->model().id();
            f.engine = job->model()->model().provider().rawValue();
        }
        f.language = job->language()->detected().rawValue();
        f.segments = job->transcript()->visibleSegments().size();
        return f;
    });
    QString category;
    try {
        category = await(m_job->store()->job()).category().rawValue();
    } catch (...) {
    }
    Analytics::Parameters parameters{{QStringLiteral("voiceModel"), facts.model},
        {QStringLiteral("engine"), facts.engine}, {QStringLiteral("language"), facts.language},
        {QStringLiteral("category"), category}};
    if (outcome == Outcome::done) {
        parameters.insert(QStringLiteral("segmentCount"), QString::number(facts.segments));
        Analytics::instance().track(QStringLiteral("App_Transcript_completed"), parameters);
        return;
    }
    parameters.insert(QStringLiteral("error"), error);
    Analytics::instance().track(QStringLiteral("App_Transcript_failed"), parameters);
    Analytics::instance().trackError(QStringLiteral("transcription-failed"), error,
        {{QStringLiteral("voiceModel"), facts.model}, {QStringLiteral("engine"), facts.engine}});
}

void Transcriber::startCompletionSteps()
{
    const TranscriberConfig config = m_config;
    QPointer<::Settings> settings = m_settings;
    const MainThreadJob job(m_job);

    // The steps wait for the main thread, so none of them runs in Qt's
    // global pool, which the main thread itself waits on (runBlocking).

    // The registered steps: those that shape the job side by side, then
    // those that deliver it, once every shaping step has ended.
    const QList<QFuture<void>> shaping
        = startAfterRunSteps(*m_afterRun, AfterRunStep::Phase::shaping, m_config, job, settings, {});

    // The completion task: the sound at once, the notification once the
    // shaping steps have ended, so that it names the job by the title they
    // gave it (a generated title comes a moment after the transcript).
    onMain([job, config] {
        const bool hasSegments = !(*job)->transcript()->visibleSegments().isEmpty();
        if (config.shouldPlaySoundsUponCompletion)
            SoundPlayer::shared().play(
                hasSegments ? QStringLiteral("end_transcription.mp3") : QStringLiteral("empty_transcription.mp3"));
    });
    if (config.shouldNotifyUponCompletion) {
        m_completionSteps.append(Core::runBlocking([job, settings, shaping] {
            for (QFuture<void> earlier : shaping)
                earlier.waitForFinished();
            const QString title = onMain([job] { return (*job)->name() ? (*job)->name()->title() : QString(); });
            QList<Store::LinkableArtefact> originals;
            try {
                originals = job->store()->artefacts()->originals();
            } catch (const std::exception& error) {
                qCWarning(lcTranscribe) << "Unable to read the job's originals:" << error.what();
                return;
            }
            if (originals.isEmpty())
                return;
            const MainThreadJob copyJob(job);
            Notifications::shared().notify(QStringLiteral("Orvanta"),
                QStringLiteral("'%1' has been transcribed!").arg(title), Notifications::Category::transcript,
                [copyJob, settings](Notifications::Category category) {
                    if (category != Notifications::Category::transcript)
                        return;
                    Core::postToMain([copyJob, settings] {
                        if (!settings)
                            return;
                        try {
                            const QString text = (*copyJob)->prepareForClipboard(*settings);
                            if (!text.isEmpty())
                                Clipboard::shared()->setText(text);
                        } catch (const std::exception& error) {
                            qCWarning(lcTranscribe) << "Unable to copy transcript to clipboard:" << error.what();
                        }
                    });
                });
        }));
    }

    m_completionSteps.append(shaping);
    m_completionSteps.append(
        startAfterRunSteps(*m_afterRun, AfterRunStep::Phase::delivering, m_config, job, settings, shaping));
}

void Transcriber::waitForCompletionSteps()
{
    for (QFuture<void>& step : m_completionSteps)
        step.waitForFinished();
}
