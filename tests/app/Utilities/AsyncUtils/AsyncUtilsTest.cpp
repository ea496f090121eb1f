/*
 * Exercises the polling wait AsyncUtils::waitFor through four ways it can end: the condition
 * holds, the timeout passes, a stop is requested, or the condition throws. Several conditions
 * count their own calls, so a test sees how often the wait polled as well as what it answered.
 * Limits such as 60s are upper bounds that a passing run does not wait out, and the captured log
 * tells a plain timeout from an error.
 */
#include "Utilities/AsyncUtils/AsyncUtils.h"

#include "TestSupport/LogCapture.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The errors the wait logs.
class LogCapture : public TestSupport::LogCapture {
public:
    explicit LogCapture(const char* category)
        : TestSupport::LogCapture(category, QtCriticalMsg)
    {
    }
};

struct ZeroTimeoutCase {
    bool holds;
};

void PrintTo(const ZeroTimeoutCase& c, std::ostream* os)
{
    *os << (c.holds ? "holds" : "does not hold");
}

class WaitForZeroTimeout : public ::testing::TestWithParam<ZeroTimeoutCase> { };

TEST_P(WaitForZeroTimeout, EvaluatesTheConditionExactlyOnce)
{
    int calls = 0;
    const bool result = AsyncUtils::waitFor(0ms, [&] {
        ++calls;
        return GetParam().holds;
    });
    EXPECT_EQ(result, GetParam().holds);
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, WaitForZeroTimeout, ::testing::Values(ZeroTimeoutCase{true}, ZeroTimeoutCase{false}));

TEST(WaitFor, NoticesAConditionThatBecomesTrueDuringTheWait)
{
    int calls = 0;
    // False on calls 1 and 2, true on call 3. The test is for equality, so a poll after success
    // would show as a count of 4.
    EXPECT_TRUE(AsyncUtils::waitFor(60s, [&] { return ++calls == 3; }));
    EXPECT_EQ(calls, 3) << "it stops polling as soon as the condition holds";
}

TEST(WaitFor, NoticesAChangeMadeByAnotherThread)
{
    std::atomic<bool> ready = false;
    std::thread other([&] { ready = true; });
    // EXPECT rather than ASSERT: an early return would destroy a thread that is still joinable,
    // which ends the process.
    EXPECT_TRUE(AsyncUtils::waitFor(60s, [&] { return ready.load(); }));
    other.join();
}

TEST(WaitFor, GivesUpAfterTheTimeoutAndTestsOnceMoreAtTheDeadline)
{
    int calls = 0;
    LogCapture log("orvanta.AsyncUtils");
    EXPECT_FALSE(AsyncUtils::waitFor(20ms, [&] {
        ++calls;
        return false;
    }));
    EXPECT_GE(calls, 2) << "at least the first test and the one at the deadline";
    EXPECT_TRUE(log.messages().isEmpty()) << "a plain timeout is not an error";
}

TEST(WaitFor, CancellingEndsTheWaitAtTheNextPauseAndLogsIt)
{
    LogCapture log("orvanta.AsyncUtils");
    std::stop_source stop;
    int calls = 0;
    const bool result = AsyncUtils::waitFor(
        60s,
        [&] {
            // The stop is requested from inside the second call, so that call still finishes and
            // returns false before the wait can notice it.
            if (++calls == 2)
                stop.request_stop();
            return false;
        },
        stop.get_token());
    EXPECT_FALSE(result);
    EXPECT_EQ(calls, 2) << "the condition is not tested again after the cancel";
    EXPECT_EQ(log.messages(),
        QStringList{QStringLiteral("Error while waiting on condition, err=The operation was cancelled.")});
}

TEST(WaitFor, ACancelFromAnotherThreadEndsTheWait)
{
    std::stop_source stop;
    std::atomic<bool> polled = false;
    std::thread canceller([&] {
        // Holds the cancel back until the condition has run once, so that it meets a wait already
        // in progress.
        while (!polled)
            std::this_thread::yield();
        stop.request_stop();
    });
    EXPECT_FALSE(AsyncUtils::waitFor(
        600s,
        [&] {
            polled = true;
            return false;
        },
        stop.get_token()));
    canceller.join();
}

TEST(WaitFor, AConditionThatThrowsAnswersFalseAndLogsTheError)
{
    LogCapture log("orvanta.AsyncUtils");
    // The return type must be spelled out: a body that only throws would be deduced as void, which
    // is no condition.
    EXPECT_FALSE(AsyncUtils::waitFor(60s, []() -> bool { throw std::runtime_error("pasteboard unavailable"); }));
    EXPECT_EQ(
        log.messages(), QStringList{QStringLiteral("Error while waiting on condition, err=pasteboard unavailable")});
}

} // namespace
