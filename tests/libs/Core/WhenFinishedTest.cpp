#include "Core/WhenFinished.h"

#include "TestSupport/WaitUntil.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A worker finishes each future while the main thread attaches to it: the
// end reaches the main thread once, with the result, whichever comes first.
TEST(WhenFinished, AFutureFinishedByAnotherThreadAsItIsWatchedEndsOnceOnTheContextsThread)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    QObject context;
    for (int round = 0; round < 500; ++round) {
        auto promise = std::make_shared<QPromise<int>>();
        QFuture<int> future = promise->future();
        promise->start();
        int runs = 0;
        int result = 0;
        std::thread::id ranOn;
        std::thread worker([promise, round] {
            promise->addResult(round);
            promise->finish();
        });
        Core::whenFinished(future, &context, [&](QFuture<int> finished) {
            ++runs;
            result = finished.result();
            ranOn = std::this_thread::get_id();
        });
        worker.join();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return runs > 0; })) << "round " << round;
        TestSupport::processPendingEvents();
        ASSERT_EQ(runs, 1) << "round " << round;
        EXPECT_EQ(result, round);
        EXPECT_EQ(ranOn, mainThread);
    }
}

TEST(WhenFinished, NothingRunsOnceTheContextIsGone)
{
    QPromise<int> promise;
    promise.start();
    bool ran = false;
    {
        QObject context;
        Core::whenFinished(promise.future(), &context, [&](QFuture<int>) { ran = true; });
    }
    promise.addResult(1);
    promise.finish();
    TestSupport::processPendingEvents();
    EXPECT_FALSE(ran);
}

} // namespace
