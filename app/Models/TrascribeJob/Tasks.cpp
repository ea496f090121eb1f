/*
 * Runs a job's transcription or speaker detection on a thread of its own and stops it on request.
 * A start registers a Worker under its key and launches the thread, which does the work, removes
 * its entry and hands the job back to the main thread. A cancel requests the stop and waits for
 * the thread away from the caller. The registry is shared with each running thread, and its lock
 * guards every access to the map. TranscribeJob::execute joins cancel and run into a restart.
 */
#include "Models/TrascribeJob/Tasks.h"

#include "Models/TrascribeJob/TranscribeJob.h"

#include "Models/Transcriber/Detector.h"
#include "Models/Settings/Settings.h"
#include "Models/Transcriber/MainHop.h"
#include "Utilities/Insomnia/Insomnia.h"

#include "Core/Background.h"
#include "Core/MainThread.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcTasks, "orvanta.Tasks")

namespace Model {

struct JobTasks::Worker {
    std::stop_source stop;
    std::thread thread;
    std::mutex joinLock;

    // Several cancels may wait for one thread; the lock lets them through one by one, and the
    // later ones find it no longer joinable. The thread itself is turned away, as it would wait
    // for its own end.
    void join()
    {
        std::lock_guard lock(joinLock);
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }

    ~Worker()
    {
        if (!thread.joinable())
            return;
        // The thread's own closure may hold the last reference, so this can run on that very
        // thread. It is detached then, because destroying a joinable std::thread ends the program.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
};

struct JobTasks::State {
    mutable std::mutex lock;
    std::map<JobTaskKey, std::shared_ptr<Worker>> tasks;

    // Removes the entry of `key` only when it is still `worker`'s.
    void free(JobTaskKey key, const std::shared_ptr<Worker>& worker)
    {
        std::lock_guard guard(lock);
        // Two cancels of one worker can overlap: the first completes and a new worker starts
        // before the second gets here. The comparison keeps the new entry.
        const auto found = tasks.find(key);
        if (found != tasks.end() && found->second == worker)
            tasks.erase(found);
    }
};

JobTasks::Errors::Errors(Case kind)
    : Core::Error(kind == Case::busy ? QStringLiteral("Work of this kind is already running for the job.")
                                     : QStringLiteral("No work of this kind is running for the job."))
    , m_case(kind)
{
}

JobTasks::JobTasks()
    : m_state(std::make_shared<State>())
{
}

JobTasks::~JobTasks() = default;

bool JobTasks::has(JobTaskKey task) const
{
    std::lock_guard guard(m_state->lock);
    return m_state->tasks.count(task) > 0;
}

void JobTasks::run(
    JobTaskKey task, TranscribeJobPtr job, ::Settings& settings, QList<Transcriber::ConfigOverride> overrides)
{
    // Held until the thread is assigned, so work that ends at once waits in free, and its Worker
    // cannot be destroyed while `thread` is still being written.
    std::lock_guard guard(m_state->lock);
    if (m_state->tasks.count(task) > 0)
        throw Errors(Errors::Case::busy);
    auto worker = std::make_shared<Worker>();
    m_state->tasks[task] = worker;
    std::lock_guard joinGuard(worker->joinLock);
    worker->thread
        = std::thread([state = m_state, worker, task, job = std::move(job), settings = QPointer<::Settings>(&settings),
                          overrides = std::move(overrides)]() mutable {
              execute(task, job, settings.data(), overrides, worker->stop.get_token());
              state->free(task, worker);
              // The job's objects live on the main thread; it is let go there.
              Core::postToMain([job = std::move(job)] {});
          });
}

QFuture<void> JobTasks::cancel(JobTaskKey task)
{
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard guard(m_state->lock);
        const auto found = m_state->tasks.find(task);
        if (found == m_state->tasks.end())
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(Errors(Errors::Case::idle)));
        worker = found->second;
    }
    worker->stop.request_stop();
    QObject* context = QCoreApplication::instance();
    // The stopping work may still wait for the main thread (runBlocking).
    return Core::runBlocking([state = m_state, worker, task] {
        worker->join();
        state->free(task, worker);
    }).then(context, [] {});
}

void JobTasks::execute(JobTaskKey task, const TranscribeJobPtr& job, ::Settings* settings,
    const QList<Transcriber::ConfigOverride>& overrides, std::stop_token stop)
{
    if (task == JobTaskKey::speakers) {
        try {
            Speakers::Detector{job}.detect(stop);
        } catch (...) {
            qCCritical(lcTasks).noquote()
                << "Failed to run speaker recognition:" << Core::messageOf(std::current_exception());
        }
        return;
    }
    try {
        // Built when the work starts, for the job's own speech model, so a
        // settings change made meanwhile takes effect.
        std::optional<Transcriber> transcriber = TranscriberMain::onMain([&]() -> std::optional<Transcriber> {
            if (!settings || !job->model())
                return std::nullopt;
            return Transcriber(job, Transcriber::config(*settings, job->model()->model(), overrides), settings);
        });
        // Caught and logged below, like a failure of the transcription itself.
        if (!transcriber)
            throw Core::Error(QStringLiteral("The job has no speech model or the settings are gone."));
        Insomnia::shared().cantSleep(
            QStringLiteral("Performing transcription"), [&] { transcriber->transcribe(stop); });
    } catch (...) {
        qCCritical(lcTasks).noquote() << "Failed to run transcription:" << Core::messageOf(std::current_exception());
    }
}

void TranscribeJob::execute(
    Tasks::JobTaskKey task, ::Settings& settings, const QList<Transcriber::ConfigOverride>& overrides)
{
    const TranscribeJobPtr self = shared_from_this();
    const QPointer<::Settings> target(&settings);
    // The work may end between has and cancel, which then yields a failed future. The continuation
    // takes the QFuture itself, so it runs after a failure too.
    QFuture<void> previous = m_tasks->has(task) ? m_tasks->cancel(task) : QtFuture::makeReadyFuture();
    // Whether the old work was stopped now or had ended by itself, the new
    // work starts; only a start that finds newer work running gives way.
    previous.then(this, [self, task, target, overrides](QFuture<void>) {
        if (!target)
            return;
        // Of two restarts in a row, the first to get here starts the work; the second finds it
        // busy and leaves it.
        try {
            self->m_tasks->run(task, self, *target, overrides);
        } catch (const Tasks::Errors&) {
        }
    });
}

} // namespace Model
