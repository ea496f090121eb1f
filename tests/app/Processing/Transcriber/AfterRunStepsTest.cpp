#include "TranscriberFixture.h"

#include "../../Features/Summarization/FakeLanguageModel.h"

#include "Features/TitleGeneration/Services/AutoTitleStep.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/Transcriber/AfterRunStep.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace TranscriberTesting;
using Phase = AfterRunStep::Phase;
using Config = Transcriber::TranscriberConfig;

namespace {

// What the steps of a run did, in the order they did it. Any thread.
class StepLog {
public:
    void add(const QString& entry)
    {
        {
            std::lock_guard lock(m_lock);
            m_entries.append(entry);
        }
        m_changed.notify_all();
    }

    QStringList entries() const
    {
        std::lock_guard lock(m_lock);
        return m_entries;
    }

    // Waits until `entry` is in the log; false once `bound` has passed
    // without it.
    bool waitFor(const QString& entry, std::chrono::milliseconds bound = std::chrono::minutes(1)) const
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, bound, [&] { return m_entries.contains(entry); });
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    QStringList m_entries;
};

// A step that logs "<name> started" and "<name> ended", the job and settings
// it was given, and in between does `middle`.
AfterRunStep loggingStep(StepLog& log, const QString& name, Phase phase, std::function<void()> middle = {})
{
    AfterRunStep step;
    step.phase = phase;
    step.work = [&log, name, middle](const AfterRunStep::Context& run) {
        log.add(name + QStringLiteral(" started"));
        log.add(name + QStringLiteral(" got ") + (run.job ? run.job->id() : QStringLiteral("no job")));
        if (middle)
            middle();
        log.add(name + QStringLiteral(" ended"));
    };
    return step;
}

class AfterRunStepsTest : public TranscriberTest {
protected:
    // Runs a transcriber over `job` that ends with `steps`, waits for its
    // completion steps on the same worker, and answers what the log held the
    // moment that wait returned.
    QStringList runToTheEnd(const Model::TranscribeJobPtr& job, const Config& config, AfterRunSteps steps)
    {
        std::atomic<bool> finished = false;
        QStringList seen;
        std::thread worker([&] {
            try {
                Transcriber transcriber(job, config, m_settings.get(), std::make_shared<const AfterRunSteps>(steps));
                transcriber.transcribe({});
                transcriber.waitForCompletionSteps();
            } catch (...) {
                ADD_FAILURE() << qPrintable(Core::messageOf(std::current_exception()));
            }
            seen = m_log.entries();
            finished = true;
        });
        if (!TestSupport::waitUntil([&] { return finished.load(); }, std::chrono::minutes(3))) {
            std::fprintf(stderr, "The run and its steps did not end within three minutes.\n");
            std::abort();
        }
        worker.join();
        TestSupport::processPendingEvents();
        return seen;
    }

    Model::TranscribeJobPtr talk() { return makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))}); }

    StepLog m_log;
};

// Given out of order, the delivering step still starts only once both
// shaping steps, which run side by side, have ended; and the completion
// steps the caller waits for cover them all.
TEST_F(AfterRunStepsTest, ShapingStepsRunSideBySideAndDeliveringStepsFollowThemAll)
{
    const auto job = talk();
    // Each shaping step waits for the other to start: run one after the
    // other, the first would wait in vain (for a minute). The title then
    // gives a delivering step that does not wait two seconds to show itself;
    // one that waits never does, so this bound only decides how surely the
    // fault is seen.
    const AfterRunSteps steps{loggingStep(m_log, QStringLiteral("send"), Phase::delivering),
        loggingStep(m_log, QStringLiteral("title"), Phase::shaping,
            [&] {
                if (!m_log.waitFor(QStringLiteral("summary started")))
                    m_log.add(QStringLiteral("title ran alone"));
                m_log.waitFor(QStringLiteral("send started"), std::chrono::seconds(2));
            }),
        loggingStep(m_log, QStringLiteral("summary"), Phase::shaping, [&] {
            if (!m_log.waitFor(QStringLiteral("title started")))
                m_log.add(QStringLiteral("summary ran alone"));
        })};

    const QStringList seen = runToTheEnd(job, defaultConfig(), steps);

    EXPECT_FALSE(seen.contains(QStringLiteral("title ran alone"))) << seen.join(u'\n').toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("summary ran alone"))) << seen.join(u'\n').toStdString();
    const QString got = QStringLiteral(" got ") + job->id();
    for (const QString& name : {QStringLiteral("title"), QStringLiteral("summary"), QStringLiteral("send")}) {
        EXPECT_TRUE(seen.contains(name + got)) << name.toStdString();
        EXPECT_TRUE(seen.contains(name + QStringLiteral(" ended"))) << name.toStdString() << " was not waited for";
    }
    const qsizetype sendStarted = seen.indexOf(QStringLiteral("send started"));
    EXPECT_GT(sendStarted, seen.indexOf(QStringLiteral("title ended")));
    EXPECT_GT(sendStarted, seen.indexOf(QStringLiteral("summary ended")));
}

struct GateCase {
    const char* name;
    Phase phase;
    // The flag the step names, and its value in the run's configuration.
    bool Config::*enabledBy;
    bool flag;
    // What the step's own test answers; none: it has none.
    std::optional<bool> applies;
    bool runs;
};

class AfterRunStepGateTest : public AfterRunStepsTest, public ::testing::WithParamInterface<GateCase> { };

TEST_P(AfterRunStepGateTest, AStepRunsOnlyWhenTheRunAndTheStepCallForIt)
{
    const GateCase& c = GetParam();
    AfterRunStep step = loggingStep(m_log, QStringLiteral("step"), c.phase);
    step.enabledBy = c.enabledBy;
    if (c.applies) {
        step.applies = [this, answer = *c.applies](const AfterRunStep::Context& run) {
            m_log.add(QStringLiteral("asked with ") + (run.settings ? QStringLiteral("settings") : QStringLiteral("none")));
            return answer;
        };
    }
    Config config = defaultConfig();
    if (c.enabledBy)
        config.*c.enabledBy = c.flag;

    const QStringList seen = runToTheEnd(talk(), config, AfterRunSteps{step});

    EXPECT_EQ(seen.contains(QStringLiteral("step ended")), c.runs) << seen.join(u'\n').toStdString();
    // The step's own test is asked only once the run's flag lets the step run.
    const bool asked = c.applies && (!c.enabledBy || c.flag);
    EXPECT_EQ(seen.contains(QStringLiteral("asked with settings")), asked) << seen.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, AfterRunStepGateTest,
    ::testing::Values(GateCase{"Ungated", Phase::shaping, nullptr, false, std::nullopt, true},
        GateCase{"TitleFlagOn", Phase::shaping, &Config::shouldGenerateTitle, true, std::nullopt, true},
        GateCase{"TitleFlagOff", Phase::shaping, &Config::shouldGenerateTitle, false, true, false},
        GateCase{"SummaryFlagOff", Phase::shaping, &Config::shouldSummarize, false, std::nullopt, false},
        GateCase{"StepAccepts", Phase::delivering, nullptr, false, true, true},
        GateCase{"StepDeclines", Phase::delivering, nullptr, false, false, false},
        GateCase{"FlagOnStepDeclines", Phase::shaping, &Config::shouldSummarize, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A transcriber given no steps ends its run with its own sound alone, even
// with the application's steps set and a title and a summary wanted.
TEST_F(AfterRunStepsTest, ATranscriberGivenNoStepsRunsNone)
{
    const auto model = fakeModel(QStringLiteral("Budget review"));
    const auto previous = Karvex::Client::replaceShared(model);
    m_settings->general()->setAutoGenerateTitle(true);
    m_settings->summarization()->setAutoSummarize(true);
    m_settings->summarization()->addConfiguration(Summarization::ModelConfiguration::make(
        Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama")));
    const auto shared = AfterRunSteps::shared();
    AfterRunSteps::setShared(AfterRunSteps{loggingStep(m_log, QStringLiteral("shared"), Phase::shaping)});
    const auto job = talk();

    const QStringList seen = runToTheEnd(job, defaultConfig(), AfterRunSteps{});

    AfterRunSteps::setShared(*shared);
    Karvex::Client::replaceShared(previous);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();
    EXPECT_TRUE(model->requests().isEmpty());
    EXPECT_EQ(job->name()->title(), QStringLiteral("Interview"));
    EXPECT_FALSE(m_sounds->played().isEmpty());
}

struct TitleCase {
    const char* name;
    Store::JobCategory category;
    QString title;
};

class AutoTitleStepTest : public AfterRunStepsTest, public ::testing::WithParamInterface<TitleCase> { };

// A job made from a web address keeps the name it was downloaded with.
TEST_P(AutoTitleStepTest, TheTitleStepNamesEveryJobButADownloadedOne)
{
    const TitleCase& c = GetParam();
    const auto model = fakeModel(QStringLiteral("Budget review"));
    const auto previous = Karvex::Client::replaceShared(model);
    m_settings->general()->setAutoGenerateTitle(true);
    m_settings->summarization()->addConfiguration(Summarization::ModelConfiguration::make(
        Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama")));
    const auto job
        = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))}, Tracks::read, c.category);

    runToTheEnd(job, defaultConfig(), AfterRunSteps{TitleGeneration::autoTitleStep()});

    Karvex::Client::replaceShared(previous);
    EXPECT_EQ(job->name()->title(), c.title);
    EXPECT_EQ(model->requests().isEmpty(), c.category == Store::JobCategory::download);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoTitleStepTest,
    ::testing::Values(TitleCase{"Standard", Store::JobCategory::standard, QStringLiteral("Budget review")},
        TitleCase{"Download", Store::JobCategory::download, QStringLiteral("Interview")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
