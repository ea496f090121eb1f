#pragma once

#include "Models/Transcriber/Transcriber.h"

#include <QList>
#include <QLoggingCategory>
#include <QPointer>

#include <functional>
#include <initializer_list>
#include <memory>

class Settings;

// The run's own log category: a step logs what it did as part of the run.
Q_DECLARE_LOGGING_CATEGORY(lcTranscribe)

// One piece of work a finished run ends with, beside the transcriber's own
// sound and notification. The parts of the application that shape or send a
// finished transcript hand theirs to the shell, which sets them once at
// start, so the transcriber knows none of them.
struct AfterRunStep {
    // What a step is given. The settings may be gone by the time it runs.
    struct Context {
        Transcriber::JobPtr job;
        QPointer<::Settings> settings;
    };

    // Shaping steps (the job's title, its summary) start side by side as
    // soon as the transcript is finished; delivering steps start once every
    // shaping step has ended, so what they send carries what those made.
    enum class Phase { shaping, delivering };

    Phase phase = Phase::shaping;
    // The flag of the run's configuration that must be on for the step to
    // run (a job that goes away after its run turns it off); none: no flag.
    bool Transcriber::TranscriberConfig::*enabledBy = nullptr;
    // Whether the step runs after this run. Asked on the run's worker, in
    // the order the steps were given, once the steps of the phase before
    // have started; it may ask the main thread. Empty: it always runs.
    std::function<bool(const Context&)> applies;
    // The work, on a thread of its own outside Qt's global pool (the main
    // thread may be waiting on that pool). A failure is the step's own: it
    // logs it and lets no exception out.
    std::function<void(const Context&)> work;
};

// The steps a finished run ends with, in the order they were given.
class AfterRunSteps {
public:
    AfterRunSteps() = default;
    AfterRunSteps(std::initializer_list<AfterRunStep> steps)
        : m_steps(steps)
    {
    }

    const QList<AfterRunStep>& steps() const { return m_steps; }

    // What the application's runs end with: nothing until the shell sets
    // it at start. Any thread.
    static std::shared_ptr<const AfterRunSteps> shared();
    static void setShared(AfterRunSteps steps);

private:
    QList<AfterRunStep> m_steps;
};
