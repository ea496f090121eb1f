#include "Core/Background.h"

#include "Core/Error.h"

#include "TestSupport/BusyGlobalPool.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>

// The work waits for nothing in Qt's global pool: taken up whole, it holds
// back neither the result nor the failure.
TEST(Background, WorkRunsAndAnswersWhileQtsGlobalPoolIsTakenUp)
{
    const TestSupport::BusyGlobalPool busy;

    QFuture<int> answered = Core::runBlocking([] { return 42; });
    QFuture<int> failed = Core::runBlocking([]() -> int { throw Core::Error(QStringLiteral("The work failed.")); });

    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return answered.isFinished() && failed.isFinished(); }, std::chrono::seconds(30)));
    EXPECT_EQ(answered.result(), 42);
    EXPECT_THROW(failed.waitForFinished(), Core::Error);
}
