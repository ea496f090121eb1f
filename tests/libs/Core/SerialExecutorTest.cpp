#include "Core/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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
