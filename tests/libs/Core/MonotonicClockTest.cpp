#include "Core/ManualClock.h"
#include "Core/MonotonicClock.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;

// A sleep of an hour that only its stop token can end in a test's time.
TEST(MonotonicClock, AStoppedSleepEndsAtOnceAndSaysSo)
{
    const Core::ManualClock manual;
    for (const Core::MonotonicClock* clock : {&Core::MonotonicClock::system(), static_cast<const Core::MonotonicClock*>(&manual)}) {
        std::stop_source stop;
        auto slept = std::async(std::launch::async, [&] { return clock->sleepFor(1h, stop.get_token()); });
        stop.request_stop();
        EXPECT_FALSE(slept.get());
        EXPECT_FALSE(clock->sleepFor(1h, stop.get_token())) << "a stopped token still slept";
    }
}

TEST(ManualClock, SleepsEndWhenTheTimeReachesThem)
{
    Core::ManualClock clock;
    const auto start = clock.now();
    auto slept = std::async(std::launch::async, [&] { return clock.sleepFor(30ms, {}); });
    while (clock.sleepers() == 0)
        std::this_thread::yield();
    clock.advance(29ms);
    EXPECT_EQ(slept.wait_for(0s), std::future_status::timeout);
    clock.advance(1ms);
    EXPECT_TRUE(slept.get());
    EXPECT_EQ(clock.now() - start, 30ms);

    // Made to advance by itself, it runs a timed loop straight through.
    const Core::ManualClock running(true);
    const auto from = running.now();
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(running.sleepFor(25ms, {}));
    EXPECT_EQ(running.now() - from, 10s);
}

} // namespace
