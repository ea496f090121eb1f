#include "Quillon/Activity.h"

#include "Decimal.h"
#include "ProgressCalculator.h"
#include "Workers.h"

#include <algorithm>
#include <limits>

namespace Quillon {

Activity::Activity(QObject* parent)
    : Activity(Status::unknown(), parent)
{
}

Activity::Activity(Status startAt, QObject* parent)
    : QObject(parent)
    , m_calculator(std::make_unique<FlatProgressCalculator>())
    , m_status(std::move(startAt))
    , m_description(m_status.description())
{
}

Activity::~Activity()
{
    // Nobody is left to hear the updates of the runs this activity consumes.
    const auto consumed = std::move(m_consumedRuns);
    for (const auto& run : consumed)
        run->stopConsuming();
}

void Activity::setDescription(const QString& description)
{
    if (m_description == description)
        return;
    m_description = description;
    Q_EMIT descriptionChanged();
}

void Activity::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

qint32 Activity::asPercentage() const
{
    // In binary 0.29 × 100 is 28.999…; the decimal product is exactly 29.
    const Decimal percentage = Decimal::fromDouble(m_progress) * Decimal::fromDouble(100.0);
    return static_cast<qint32>(
        percentage.truncated(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

void Activity::progressTo(const Status& status)
{
    setStatus(status);
    setDescription(status.description());
    if (status.isInitial())
        setProgress(0.0);
    else if (status.isFinal())
        setProgress(1.0);
}

void Activity::progressTo(const Status& status, const Stage& stage)
{
    progressTo(status);
    progressTo(stage);
}

void Activity::progressTo(double fraction)
{
    setProgress(m_calculator->progressTo(fraction));
}

void Activity::progressBy(double increment)
{
    setProgress(m_calculator->progressBy(increment, m_progress));
}

void Activity::progressTo(double fraction, const Stage& stage)
{
    enter(stage);
    setProgress(m_calculator->progressTo(fraction));
    setDescription(stage.name());
}

void Activity::progressTo(const Stage& stage)
{
    enter(stage);
    setDescription(stage.name());
}

void Activity::cancel()
{
    setStatus(Status::cancelled());
    if (m_currentRun)
        m_currentRun->cancelledByActivity = true;
    if (m_task)
        m_task->cancel();
}

void Activity::enter(const Stage& stage)
{
    if (stage.isSubstage())
        m_calculator = std::make_unique<SubstageProgressCalculator>(m_progress, stage.ofSize());
    else
        m_calculator = std::make_unique<FlatProgressCalculator>();
}

void Activity::setStatus(const Status& status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void Activity::runEnded(const RunRecord& run, Core::Termination how, bool failureSetsStatus)
{
    // A run that was replaced by a newer one no longer speaks for the activity.
    if (&run != m_currentRun.get())
        return;
    switch (how) {
    case Core::Termination::Finished:
        break;
    case Core::Termination::Failed:
        if (failureSetsStatus)
            runFailed(run);
        break;
    case Core::Termination::Cancelled:
        setStatus(Status::cancelled());
        break;
    }
}

void Activity::runFailed(const RunRecord& run)
{
    // Work that was cancelled through the activity usually ends with an
    // error of its own; the user asked for the stop, so it stays "Cancelled".
    if (&run != m_currentRun.get() || run.cancelledByActivity)
        return;
    setStatus(Status::failed());
}

void Activity::consumedRunEnded(const std::weak_ptr<RunRecord>& weakRun, bool failed)
{
    const auto run = weakRun.lock();
    if (!run)
        return;
    std::erase(m_consumedRuns, run);
    if (failed)
        runFailed(*run);
}

void Activity::startOnWorker(std::function<void()> work, std::function<void()> stop)
{
    Workers::start(std::move(work), std::move(stop));
}

} // namespace Quillon
