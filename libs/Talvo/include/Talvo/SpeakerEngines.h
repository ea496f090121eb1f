#pragma once

// How a diarization engine reports: a detection task is a Quillon runnable
// whose updates walk the stages in order and end with `done`, carrying the
// speaker turns.

#include "Talvo/Speaker.h"

#include "Quillon/Runnable.h"

#include <memory>
#include <vector>

namespace Talvo::SpeakerEngines {

struct Stage {
    enum class Kind { preparing, loadingModels, initializing, detecting, done };

    Kind kind = Kind::preparing;
    std::vector<Speakers::Speaker> speakers; // set for `done`

    static Stage preparing() { return { Kind::preparing, {} }; }
    static Stage loadingModels() { return { Kind::loadingModels, {} }; }
    static Stage initializing() { return { Kind::initializing, {} }; }
    static Stage detecting() { return { Kind::detecting, {} }; }
    static Stage done(std::vector<Speakers::Speaker> speakers) { return { Kind::done, std::move(speakers) }; }

    bool operator==(const Stage&) const = default;
};

struct Update {
    Stage stage;
    std::int64_t done = 0;
    std::int64_t total = 0;

    bool operator==(const Update&) const = default;
};

// One detection: created by an engine, started once.
using DetectTask = Quillon::Runnable<Update>;

class Engine {
public:
    virtual ~Engine() = default;
    // A new detection over 16 kHz mono samples; does no work yet.
    virtual std::shared_ptr<DetectTask> detect(std::vector<float> samples) const = 0;
};

// Any detection task behind one type; copies share the task, so `cancel` on
// any copy reaches a running detection.
class AnyDetectTask final : public DetectTask {
public:
    explicit AnyDetectTask(std::shared_ptr<DetectTask> task)
        : m_task(std::move(task))
    {
    }
    void start(Core::Channel<Update> continuation) override { m_task->start(std::move(continuation)); }
    void cancel() override { m_task->cancel(); }

private:
    std::shared_ptr<DetectTask> m_task;
};

// Any engine behind one type.
class AnyEngine final : public Engine {
public:
    explicit AnyEngine(std::shared_ptr<const Engine> engine)
        : m_engine(std::move(engine))
    {
    }
    std::shared_ptr<DetectTask> detect(std::vector<float> samples) const override
    {
        return std::make_shared<AnyDetectTask>(m_engine->detect(std::move(samples)));
    }

private:
    std::shared_ptr<const Engine> m_engine;
};

} // namespace Talvo::SpeakerEngines
