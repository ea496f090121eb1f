#include "ElasticPool.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

using Core::ElasticPool;

TEST(ElasticPool, TasksPostedTogetherDoNotShareTheOneIdleThread)
{
    // The pool has one idle thread; two tasks arrive at once and the first
    // waits for the second. Both must run, each on a thread of its own.
    for (int round = 0; round < 20; ++round) {
        ElasticPool pool;
        pool.run([] {});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return pool.idleThreads() == 1; }));

        std::promise<void> ran;
        const auto secondRan = ran.get_future().share();
        std::promise<bool> firstSaw;
        pool.run([&] { firstSaw.set_value(secondRan.wait_for(std::chrono::seconds(3)) == std::future_status::ready); });
        pool.run([&] { ran.set_value(); });
        ASSERT_TRUE(firstSaw.get_future().get()) << "round " << round;
    }
}

TEST(ElasticPool, DestructionWaitsForItsThreads)
{
    std::atomic<int> ran = 0;
    {
        ElasticPool pool;
        for (int i = 0; i < 32; ++i)
            pool.run([&] { ++ran; });
    }
    EXPECT_EQ(ran, 32);
}

TEST(ElasticPool, ATaskThatThrowsLeavesThePoolWorking)
{
    std::atomic<int> ran = 0;
    {
        ElasticPool pool;
        pool.run([] { throw std::runtime_error("task failed"); });
        for (int i = 0; i < 8; ++i)
            pool.run([&] { ++ran; });
    }
    EXPECT_EQ(ran, 8);
}

TEST(ElasticPool, ATaskWhoseCaptureGivesThePoolWorkAsItGoesLeavesThePoolWorking)
{
    // Letting go of a job's objects may hand the pool more work (a store
    // writing its last state): that must not find the pool's lock taken.
    ElasticPool pool;
    std::promise<void> followUp;
    auto followed = followUp.get_future();
    struct PostsWhenDestroyed {
        ElasticPool* pool;
        std::promise<void>* done;
        ~PostsWhenDestroyed()
        {
            if (pool)
                pool->run([done = done] { done->set_value(); });
        }
    };
    auto capture = std::make_shared<PostsWhenDestroyed>(&pool, &followUp);
    pool.run([capture = std::move(capture)] {});
    EXPECT_EQ(followed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
