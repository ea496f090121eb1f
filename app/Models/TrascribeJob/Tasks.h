#pragma once

#include "Models/Transcriber/Transcriber.h"

#include "Core/Error.h"

#include <QFuture>
#include <QList>

#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

class Settings;

namespace Model {

class TranscribeJob;

// A job's running work, at most one piece per kind. Each piece runs on a
// thread of its own with a stop source; cancelling requests the stop and
// completes once the thread has ended. An entry is removed only by the work
// that owns it, so a newer piece of work is never forgotten by an older one.
class JobTasks {
public:
    enum class JobTaskKey { speakers, transcript };

    class Errors : public Core::Error {
    public:
        enum class Case { busy, idle };
        explicit Errors(Case kind);
        Case kind() const { return m_case; }

    private:
        Case m_case;
    };

    JobTasks();
    ~JobTasks();

    JobTasks(const JobTasks&) = delete;
    JobTasks& operator=(const JobTasks&) = delete;

    bool has(JobTaskKey task) const;
    // Starts the work of `task` for `job` and returns at once; throws
    // `Errors` busy when work of that kind is registered.
    void run(JobTaskKey task, std::shared_ptr<TranscribeJob> job, ::Settings& settings,
        QList<Transcriber::ConfigOverride> overrides);
    // Requests the stop of the work of `task`; the future completes on the
    // main thread once that work has ended, or fails with `Errors` idle when
    // none is registered. Never blocks the caller.
    QFuture<void> cancel(JobTaskKey task);

    // The work of one kind (a transcription kept awake, or a speaker
    // detection). Never throws: failures are logged, and the job's status
    // shows them. Worker thread.
    static void execute(JobTaskKey task, const std::shared_ptr<TranscribeJob>& job, ::Settings* settings,
        const QList<Transcriber::ConfigOverride>& overrides, std::stop_token stop);

private:
    struct Worker;
    struct State;

    std::shared_ptr<State> m_state;
};

} // namespace Model
