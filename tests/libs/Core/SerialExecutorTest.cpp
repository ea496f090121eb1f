#include "Core/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using Core::SerialExecutor;

TEST(SerialExecutor, RunsWorkInSubmissionOrderOnItsOwnThread)
{
    SerialExecutor executor(QStringLiteral("test"));
    std::vector<int> seen;
    std::atomic<bool> allOnExecutor = true;
    for (int i = 0; i < 100; ++i)
        executor.post([&, i] {
            seen.push_back(i);
            allOnExecutor = allOnExecutor && executor.isCurrent();
        });
    executor.drain();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(allOnExecutor);
    EXPECT_FALSE(executor.isCurrent());
}

TEST(SerialExecutor, SubmitCarriesResultsAndExceptions)
{
    SerialExecutor executor;
    EXPECT_EQ(executor.submit([] { return 42; }).get(), 42);
    auto failing = executor.submit([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(SerialExecutor, SyncFromItsOwnThreadDoesNotDeadlock)
{
    SerialExecutor executor;
    const int value = executor.sync([&] { return executor.sync([] { return 7; }); });
    EXPECT_EQ(value, 7);
}

TEST(SerialExecutor, DestructionRunsQueuedWork)
{
    std::atomic<int> ran = 0;
    {
        SerialExecutor executor;
        for (int i = 0; i < 50; ++i)
            executor.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 50);
}

TEST(SerialExecutor, WorkThatBlocksOnAnotherExecutorDoesNotStallIt)
{
    // Each executor waits on the next one in a chain: with a fixed number of
    // threads this would deadlock; the executors must keep making progress.
    constexpr int chain = 64;
    std::vector<std::unique_ptr<SerialExecutor>> executors;
    for (int i = 0; i < chain; ++i)
        executors.push_back(std::make_unique<SerialExecutor>());
    std::function<int(int)> hop = [&](int i) -> int {
        if (i == chain - 1)
            return i;
        return executors[i + 1]->submit([&, i] { return hop(i + 1); }).get();
    };
    EXPECT_EQ(executors[0]->submit([&] { return hop(0); }).get(), chain - 1);
}

TEST(SerialExecutor, NeverRunsTwoPiecesOfOneExecutorAtOnce)
{
    SerialExecutor executor;
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                executor.post([&] {
                    if (++inside > 1)
                        overlapped = true;
                    std::this_thread::yield();
                    --inside;
                });
        });
    for (auto& poster : posters)
        poster.join();
    executor.drain();
    EXPECT_FALSE(overlapped);
}

TEST(SerialExecutor, IsCurrentOnlyInsideItsOwnWork)
{
    SerialExecutor first;
    SerialExecutor second;
    const bool secondSeesFirst = second.submit([&] { return first.isCurrent(); }).get();
    const bool nestedSeesOwn
        = first.submit([&] { return second.submit([&] { return second.isCurrent(); }).get() && first.isCurrent(); })
              .get();
    EXPECT_FALSE(secondSeesFirst);
    EXPECT_TRUE(nestedSeesOwn);
}

TEST(SerialExecutor, ReleasedFromItsOwnWorkFinishesTheQueue)
{
    std::atomic<bool> lastRan = false;
    auto executor = std::make_unique<SerialExecutor>();
    auto* raw = executor.get();
    std::promise<void> gate;
    std::promise<void> done;
    // Everything is queued before the first piece lets the rest run, so the
    // executor is gone only once nothing more is posted to it.
    raw->post([opened = gate.get_future().share()] { opened.wait(); });
    raw->post([&] { executor.reset(); });
    raw->post([&] {
        lastRan = true;
        done.set_value();
    });
    gate.set_value();
    done.get_future().wait();
    EXPECT_TRUE(lastRan);
}

// Work that throws must neither end the process nor stop the queue behind it;
// work posted through `submit` hands the error to its caller.
TEST(SerialExecutor, WorkThatThrowsIsLoggedAndTheQueueGoesOn)
{
    SerialExecutor executor(QStringLiteral("throwing"));
    std::vector<int> ran;
    executor.post([] { throw std::runtime_error("posted work failed"); });
    executor.post([&] { ran.push_back(1); });
    executor.post([] { throw 42; });
    auto failing = executor.submit([]() -> int { throw std::logic_error("submitted work failed"); });
    executor.post([&] { ran.push_back(2); });
    executor.drain();
    EXPECT_EQ(ran, std::vector<int>({1, 2}));
    EXPECT_THROW(failing.get(), std::logic_error);
}
