#include "Quillon/Activity.h"

#include "Core/Error.h"
#include "Core/MainThread.h"

#include "TestSupport/WaitUntil.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

using Quillon::Activity;
using Quillon::Status;
using TestSupport::waitUntil;

namespace {

// A runnable that pushes a script of updates, then ends the way it is told.
class ScriptedRunnable final : public Quillon::Runnable<int> {
public:
    enum class End {
        Finish,
        Fail,
        Throw,
        // Waits until cancelled (by `cancel()` or by the consumer), then
        // pushes one more update and fails, as real work interrupted mid-way
        // does.
        WaitForCancel,
    };

    ScriptedRunnable(std::vector<int> updates, End end)
        : m_updates(std::move(updates))
        , m_end(end)
    {
    }

    void start(Core::Channel<int> continuation) override
    {
        startedOnMainThread = Core::isMainThread();
        for (int update : m_updates)
            continuation.push(update);
        switch (m_end) {
        case End::Finish:
            continuation.finish();
            break;
        case End::Fail:
            continuation.fail(Core::Error(QStringLiteral("disk full")));
            break;
        case End::Throw:
            throw Core::Error(QStringLiteral("model file is damaged"));
        case End::WaitForCancel: {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, continuation.stopToken(), [this] { return m_cancelRequested; });
            lock.unlock();
            consumerStopped = continuation.isCancelled();
            continuation.push(-1);
            continuation.fail(Core::Error(QStringLiteral("interrupted")));
            break;
        }
        }
        finished = true;
    }

    void cancel() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelRequested = true;
        }
        m_wake.notify_all();
        ++cancels;
    }

    std::atomic<int> cancels = 0;
    std::atomic<bool> startedOnMainThread = true;
    std::atomic<bool> consumerStopped = false;
    std::atomic<bool> finished = false;

private:
    std::vector<int> m_updates;
    End m_end;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_cancelRequested = false;
};

// What a consumed run reported.
struct RunLog {
    std::vector<int> updates;
    bool ended = false;
    std::exception_ptr error;
    bool handlerOffMainThread = false;
};

void runLogged(Activity& activity, std::shared_ptr<ScriptedRunnable> runnable, RunLog& log)
{
    activity.run(
        std::move(runnable),
        [&log](const int& update, Activity&) {
            log.handlerOffMainThread = log.handlerOffMainThread || !Core::isMainThread();
            log.updates.push_back(update);
        },
        [&log](std::exception_ptr error) {
            log.ended = true;
            log.error = std::move(error);
        });
}

QString messageOf(const std::exception_ptr& error)
{
    return Core::messageOf(error);
}

// ---- run with a handler ----

TEST(ActivityRunWithHandler, DeliversEveryUpdateOnTheMainThreadThenEnds)
{
    Activity activity;
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector{1, 2, 3}, ScriptedRunnable::End::Finish);
    RunLog log;
    runLogged(activity, runnable, log);

    ASSERT_TRUE(waitUntil([&] { return log.ended; }));
    EXPECT_EQ(log.updates, (std::vector{1, 2, 3}));
    EXPECT_EQ(log.error, nullptr);
    EXPECT_FALSE(log.handlerOffMainThread);
    EXPECT_FALSE(runnable->startedOnMainThread) << "blocking work must not run on the interface thread";
    EXPECT_TRUE(activity.status().is(Status::unknown())) << "a normal end sets no status of its own";
    EXPECT_TRUE(waitUntil([&] { return runnable->cancels == 1; })) << "the runnable is told to let go at the end";
}

TEST(ActivityRunWithHandler, HandlerCanDriveTheActivity)
{
    Activity activity;
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector{25, 50, 100}, ScriptedRunnable::End::Finish);
    bool ended = false;
    activity.run(
        runnable, [](const int& percent, Activity& a) { a.progressTo(percent / 100.0); },
        [&](std::exception_ptr) { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(activity.progress(), 1.0);
}

struct FailureCase {
    const char* name;
    ScriptedRunnable::End end;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActivityRunFailure : public ::testing::TestWithParam<FailureCase> { };

TEST_P(ActivityRunFailure, EndsWithTheErrorAndMarksTheActivityFailed)
{
    Activity activity;
    activity.progressTo(Status::active(QStringLiteral("Downloading")));
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector{7}, GetParam().end);
    RunLog log;
    runLogged(activity, runnable, log);

    ASSERT_TRUE(waitUntil([&] { return log.ended; }));
    ASSERT_NE(log.error, nullptr);
    EXPECT_EQ(messageOf(log.error), QString::fromUtf8(GetParam().message));
    EXPECT_EQ(log.updates, std::vector{7}) << "updates before the failure still arrive";
    EXPECT_TRUE(activity.status().is(Status::failed())) << "failed when the caller learns of the error";
    EXPECT_TRUE(waitUntil([&] { return runnable->cancels == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Ways, ActivityRunFailure,
    ::testing::Values(FailureCase{"stream_fails", ScriptedRunnable::End::Fail, "disk full"},
        FailureCase{"start_throws", ScriptedRunnable::End::Throw, "model file is damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivityRunWithHandler, CancelStopsAtOnceAndNoUpdateFollows)
{
    Activity activity;
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector{1}, ScriptedRunnable::End::WaitForCancel);
    RunLog log;
    runLogged(activity, runnable, log);
    ASSERT_TRUE(waitUntil([&] { return !log.updates.empty(); }));

    activity.cancel();
    EXPECT_TRUE(activity.status().is(Status::cancelled())) << "the status changes at once";

    ASSERT_TRUE(waitUntil([&] { return log.ended && runnable->finished; }));
    ASSERT_NE(log.error, nullptr);
    EXPECT_THROW(std::rethrow_exception(log.error), Core::CancelledError);
    EXPECT_TRUE(runnable->consumerStopped) << "the work learns through its stop token as well";
    EXPECT_TRUE(waitUntil([&] { return runnable->cancels >= 1; }));
    TestSupport::processPendingEvents();
    EXPECT_EQ(log.updates, std::vector{1}) << "nothing is delivered after cancel()";
    EXPECT_TRUE(activity.status().is(Status::cancelled())) << "the interrupted work's error does not mark it failed";
}

TEST(ActivityRunWithHandler, HandlerMayCancelFromInsideAnUpdate)
{
    Activity activity;
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector{1, 2, 3}, ScriptedRunnable::End::WaitForCancel);
    std::vector<int> seen;
    bool ended = false;
    activity.run(
        runnable,
        [&](const int& update, Activity& a) {
            seen.push_back(update);
            a.cancel();
        },
        [&](std::exception_ptr) { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return ended && runnable->finished; }));
    TestSupport::processPendingEvents();
    EXPECT_EQ(seen, std::vector{1});
}

TEST(ActivityRunWithHandler, DestroyingTheActivityCancelsTheWork)
{
    auto activity = std::make_unique<Activity>();
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector<int>{}, ScriptedRunnable::End::WaitForCancel);
    bool ended = false;
    activity->run(
        runnable, [](const int&, Activity&) {}, [&](std::exception_ptr) { ended = true; });
    activity.reset();
    ASSERT_TRUE(waitUntil([&] { return runnable->finished && runnable->cancels >= 1; }));
    TestSupport::processPendingEvents();
    EXPECT_FALSE(ended) << "no callback reaches the owner of a destroyed activity";
}

// ---- run handing out the stream ----

// The consumer objects below outlive their runnable's work: a receiver
// destroyed while a worker is still ending the stream is unsafe.
struct StreamLog {
    std::vector<int> updates;
    bool ended = false;
    std::exception_ptr error;
};

TEST(ActivityRunStream, HandsOutTheUpdatesAndTheEnd)
{
    Activity activity;
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector{4, 5}, ScriptedRunnable::End::Finish);
    QObject consumer;
    StreamLog log;
    activity.run(runnable).onReceive(
        &consumer, [&](const int& u) { log.updates.push_back(u); },
        [&](std::exception_ptr e) {
            log.ended = true;
            log.error = e;
        });
    ASSERT_TRUE(waitUntil([&] { return log.ended && runnable->cancels == 1 && runnable->finished; }));
    EXPECT_EQ(log.updates, (std::vector{4, 5}));
    EXPECT_EQ(log.error, nullptr);
    EXPECT_TRUE(activity.status().is(Status::unknown()));
}

TEST(ActivityRunStream, FailureMarksTheActivityFailed)
{
    Activity activity;
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector<int>{}, ScriptedRunnable::End::Fail);
    QObject consumer;
    StreamLog log;
    activity.run(runnable).onReceive(
        &consumer, [](const int&) {},
        [&](std::exception_ptr e) {
            log.ended = true;
            log.error = e;
        });
    ASSERT_TRUE(waitUntil([&] { return log.ended && activity.status().is(Status::failed()) && runnable->finished; }));
    EXPECT_EQ(messageOf(log.error), QStringLiteral("disk full"));
    EXPECT_EQ(activity.status().description(), QStringLiteral("Failed"));
    EXPECT_TRUE(waitUntil([&] { return runnable->cancels == 1; }));
}

TEST(ActivityRunStream, ConsumerThatStopsListeningCancelsTheRun)
{
    Activity activity;
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector{1}, ScriptedRunnable::End::WaitForCancel);
    Core::Channel<int> stream = activity.run(runnable);
    ASSERT_EQ(stream.next(), 1);
    stream.cancel();
    ASSERT_TRUE(waitUntil([&] { return activity.status().is(Status::cancelled()) && runnable->cancels >= 1; }));
    EXPECT_TRUE(waitUntil([&] { return runnable->finished.load(); }));
    EXPECT_TRUE(runnable->consumerStopped);
}

TEST(ActivityRunStream, CancelAsksTheRunnableAndKeepsTheStatusCancelled)
{
    Activity activity;
    activity.progressTo(Status::active());
    activity.setProgress(0.3);
    auto runnable = std::make_shared<ScriptedRunnable>(std::vector<int>{}, ScriptedRunnable::End::WaitForCancel);
    QObject consumer;
    StreamLog log;
    activity.run(runnable).onReceive(
        &consumer, [&](const int& u) { log.updates.push_back(u); },
        [&](std::exception_ptr e) {
            log.ended = true;
            log.error = e;
        });

    activity.cancel();
    EXPECT_TRUE(activity.status().is(Status::cancelled()));
    EXPECT_EQ(activity.progress(), 0.3) << "cancelling leaves the bar";
    EXPECT_GE(runnable->cancels, 1);

    // The interrupted work ends its stream with its own error; the consumer
    // sees it, but the activity stays cancelled rather than failed.
    ASSERT_TRUE(waitUntil([&] { return log.ended && runnable->finished; }));
    EXPECT_EQ(messageOf(log.error), QStringLiteral("interrupted"));
    TestSupport::processPendingEvents();
    EXPECT_TRUE(activity.status().is(Status::cancelled()));
}

TEST(ActivityRunStream, AnOlderRunNoLongerChangesTheStatus)
{
    Activity activity;
    auto first = std::make_shared<ScriptedRunnable>(std::vector<int>{}, ScriptedRunnable::End::WaitForCancel);
    Core::Channel<int> firstStream = activity.run(first);
    auto second = std::make_shared<ScriptedRunnable>(std::vector{1}, ScriptedRunnable::End::WaitForCancel);
    Core::Channel<int> secondStream = activity.run(second);
    activity.progressTo(Status::active());

    first->cancel(); // the old run fails on its own
    ASSERT_TRUE(waitUntil([&] { return first->cancels >= 2; })) << "its end still releases it";
    EXPECT_TRUE(activity.status().is(Status::active()));

    secondStream.cancel();
    ASSERT_TRUE(waitUntil([&] { return second->finished.load(); }));
}

} // namespace
