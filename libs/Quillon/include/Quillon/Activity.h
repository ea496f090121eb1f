#pragma once

#include "Quillon/Cancellable.h"
#include "Quillon/Runnable.h"
#include "Quillon/Stage.h"
#include "Quillon/Status.h"

#include "Core/Channel.h"
#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Quillon {

class ProgressCalculator;

// The observable progress of one piece of long work: a status, a line of
// description and a fraction from 0 to 1, which views bind to. It lives on
// the main thread; create, read and change it only there.
//
// An activity can also drive a `Runnable`: `run` starts it on a worker
// thread and either hands out its stream of updates or consumes them itself,
// calling a handler on the main thread. A run that fails marks the activity
// failed; a run that is cancelled marks it cancelled; in every case the
// runnable's `cancel()` is called at the end so it lets go of what it holds.
class Activity : public QObject {
    Q_OBJECT
    Q_PROPERTY(Quillon::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(int asPercentage READ asPercentage NOTIFY progressChanged)

public:
    // Called once, on the main thread, when a run consumed by the activity
    // ends: null after a normal end, the runnable's error after a failure, a
    // `Core::CancelledError` after `cancel()`. Not called once the activity is
    // destroyed.
    using EndHandler = std::function<void(std::exception_ptr error)>;

    // Unknown, described "Unknown", at 0.
    explicit Activity(QObject* parent = nullptr);
    // At `startAt`, described by it, at 0.
    explicit Activity(Status startAt, QObject* parent = nullptr);
    ~Activity() override;

    const Status& status() const { return m_status; }
    const QString& description() const { return m_description; }
    void setDescription(const QString& description);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    // The progress as a whole percentage, truncated toward zero (0.999 is
    // 99). Computed in decimal, so 0.29 shows 29, not 28.
    qint32 asPercentage() const;

    // Takes the status and its description; an initial status empties the
    // bar, a final one fills it, a paused one keeps it.
    void progressTo(const Status& status);
    void progressTo(const Status& status, const Stage& stage);
    // A fraction of the current stage (of the whole bar outside sub-stages).
    void progressTo(double fraction);
    void progressBy(double increment);
    // Enters `stage`, then moves to `fraction` of it.
    void progressTo(double fraction, const Stage& stage);
    // Enters `stage` and shows its name; the bar does not move. A sub-stage
    // starts where the bar stands now.
    void progressTo(const Stage& stage);

    // Starts `runnable` and hands out the stream of its updates (unbounded).
    template <typename R> Core::Channel<typename R::UpdateType> run(std::shared_ptr<R> runnable)
    {
        std::shared_ptr<Runnable<typename R::UpdateType>> work = std::move(runnable);
        m_task = work;
        return launch(std::move(work), true);
    }

    // Starts `runnable` and calls `handler` on the main thread with each
    // update, in order; `onEnd` reports how the run ended. Returns at once.
    // Destroying the activity stops the run.
    template <typename R>
    void run(std::shared_ptr<R> runnable, std::function<void(const typename R::UpdateType&, Activity&)> handler,
        EndHandler onEnd = {})
    {
        using Update = typename R::UpdateType;
        std::shared_ptr<Runnable<Update>> work = std::move(runnable);
        Core::Channel<Update> stream = launch(std::move(work), false);
        const std::shared_ptr<RunRecord> run = m_currentRun;
        const std::weak_ptr<RunRecord> weakRun = run;
        run->stopConsuming = [stream]() mutable { stream.cancel(); };
        m_consumedRuns.push_back(run);

        QPointer<Activity> self(this);
        auto end = std::make_shared<EndOnce>(std::move(onEnd));
        // The application object receives the updates, guarded by `self`;
        // the activity stops its streams itself when it goes away (see the
        // destructor), so no update reaches a dead activity.
        stream.onReceive(
            QCoreApplication::instance(),
            [self, handler = std::move(handler)](const Update& update) {
                if (self)
                    handler(update, *self);
            },
            [self, weakRun, end](std::exception_ptr error) {
                if (!self)
                    return;
                self->consumedRunEnded(weakRun, error != nullptr);
                end->call(std::move(error));
            });
        m_task = std::make_shared<CancellableTask>([self, weakRun, end] {
            const auto run = weakRun.lock();
            if (!self || !run)
                return;
            run->stopConsuming();
            self->consumedRunEnded(weakRun, false);
            Core::postTo(self, [end] { end->call(std::make_exception_ptr(Core::CancelledError())); });
        });
    }

    // Marks the activity cancelled at once (the bar stays) and asks the
    // current run, if any, to stop.
    void cancel();

Q_SIGNALS:
    void statusChanged();
    void descriptionChanged();
    void progressChanged();

private:
    // What the activity knows of one run.
    struct RunRecord {
        bool cancelledByActivity = false;
        // Set for runs the activity consumes itself: stops listening.
        std::function<void()> stopConsuming;
    };

    // Cancels by calling a function: how the consumer of `run(_, handler)`
    // is stopped.
    class CancellableTask final : public Cancellable {
    public:
        explicit CancellableTask(std::function<void()> cancel)
            : m_cancel(std::move(cancel))
        {
        }
        void cancel() override { m_cancel(); }

    private:
        std::function<void()> m_cancel;
    };

    // Reports the end of a consumed run once, whichever way arrives first.
    class EndOnce {
    public:
        explicit EndOnce(EndHandler handler)
            : m_handler(std::move(handler))
        {
        }
        void call(std::exception_ptr error)
        {
            if (m_called)
                return;
            m_called = true;
            if (m_handler)
                m_handler(std::move(error));
        }

    private:
        EndHandler m_handler;
        bool m_called = false;
    };

    template <typename Update>
    Core::Channel<Update> launch(std::shared_ptr<Runnable<Update>> runnable, bool failureSetsStatus)
    {
        auto run = std::make_shared<RunRecord>();
        m_currentRun = run;
        Core::Channel<Update> stream;
        QPointer<Activity> self(this);
        stream.onTermination([self, run, runnable, failureSetsStatus](Core::Termination how) {
            Core::postToMain([self, run, runnable, how, failureSetsStatus] {
                if (self)
                    self->runEnded(*run, how, failureSetsStatus);
                runnable->cancel();
            });
        });
        startOnWorker(
            [runnable, stream]() mutable {
                try {
                    runnable->start(stream);
                } catch (...) {
                    stream.fail(std::current_exception());
                }
            },
            [runnable, stream]() mutable {
                stream.cancel();
                runnable->cancel();
            });
        return stream;
    }

    static void startOnWorker(std::function<void()> work, std::function<void()> stop);
    void runEnded(const RunRecord& run, Core::Termination how, bool failureSetsStatus);
    void runFailed(const RunRecord& run);
    void consumedRunEnded(const std::weak_ptr<RunRecord>& run, bool failed);
    void setStatus(const Status& status);
    void enter(const Stage& stage);

    std::unique_ptr<ProgressCalculator> m_calculator;
    std::shared_ptr<Cancellable> m_task;
    std::shared_ptr<RunRecord> m_currentRun;
    std::vector<std::shared_ptr<RunRecord>> m_consumedRuns; // consumed runs still going
    Status m_status;
    QString m_description;
    double m_progress = 0.0;
};

} // namespace Quillon
