/*
 * Checks that the computer is kept awake exactly while work runs, whether it returns, throws,
 * nests or overlaps on two threads. The tests drive an Insomnia built on a fake inhibitor and read
 * the fake's shared counters: attempts, locks taken, locks still held. Insomnia is seen to count
 * its holders: the first asks for the lock, later ones share that answer, and the last to leave
 * releases it.
 */
#include "Utilities/Insomnia/Insomnia.h"

#include "FakeSleepInhibitor.h"

#include "TestSupport/LogCapture.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace {

const QString reason = QStringLiteral("Performing transcription");

// Compared with the logged text as a whole, so a change of wording in the code has to be made here
// too.
const QString proceedingAnyway
    = QStringLiteral("Wasn't able to setup computer to avoid sleeping but proceeding anyway.");
const QString notDisabled = QStringLiteral("'enableSleep' reported that it hasn't been able to re-enabled sleep. "
                                           "Most probably it wasn't disabled in the first place");

// Collects what the insomnia category logs while in scope.
class InsomniaLog : public TestSupport::LogCapture {
public:
    InsomniaLog()
        : LogCapture("orvanta.insomnia")
    {
    }
};

class InsomniaTest : public ::testing::Test {
protected:
    // Declared before insomnia, whose initialiser copies this pointer; members are initialised in
    // order of declaration.
    std::shared_ptr<FakeSleepInhibitor::State> power = std::make_shared<FakeSleepInhibitor::State>();
    Insomnia insomnia{std::make_unique<FakeSleepInhibitor>(power)};
};

} // namespace

TEST_F(InsomniaTest, HoldsTheLockExactlyWhileTheOperationRuns)
{
    int heldDuring = -1;
    const int result = insomnia.cantSleep(reason, [&] {
        heldDuring = power->held();
        return 42;
    });

    EXPECT_EQ(result, 42);
    EXPECT_EQ(heldDuring, 1);
    EXPECT_EQ(power->taken, 1);
    EXPECT_EQ(power->held(), 0);
}

TEST_F(InsomniaTest, ReleasesWhenTheOperationThrowsAndPassesTheErrorOn)
{
    EXPECT_THROW(insomnia.cantSleep(reason, [&] { throw std::runtime_error("decoder failed"); }), std::runtime_error);
    EXPECT_EQ(power->taken, 1);
    EXPECT_EQ(power->held(), 0);
}

TEST_F(InsomniaTest, NestedHoldersShareOneLockUntilTheOuterEnds)
{
    int heldAfterInner = -1;
    insomnia.cantSleep(reason, [&] {
        insomnia.cantSleep(QStringLiteral("Detecting speakers in the audio"), [] {});
        heldAfterInner = power->held();
    });

    EXPECT_EQ(heldAfterInner, 1);
    EXPECT_EQ(power->taken, 1);
    EXPECT_EQ(power->held(), 0);
}

// The first job to start ends first while the second still runs: the computer
// must stay awake for the second.
TEST_F(InsomniaTest, OverlappingJobsKeepTheLockUntilTheLastEnds)
{
    InsomniaLog log;
    // The entered promises tell the test that a job is inside its operation; the mayEnd promises
    // hold it there. The overlap is therefore fixed by the steps below, not by timing.
    std::promise<void> firstEntered, secondEntered, firstMayEnd, secondMayEnd;
    auto firstGate = firstMayEnd.get_future().share();
    auto secondGate = secondMayEnd.get_future().share();

    std::thread first([&] {
        insomnia.cantSleep(reason, [&] {
            firstEntered.set_value();
            firstGate.wait();
        });
    });
    // Without this wait the second thread could take the lock first, and the test would not show a
    // handover.
    firstEntered.get_future().wait();
    std::thread second([&] {
        insomnia.cantSleep(reason, [&] {
            secondEntered.set_value();
            secondGate.wait();
        });
    });
    secondEntered.get_future().wait();

    firstMayEnd.set_value();
    // Joining makes sure the first job has fully left cantSleep before the count is read.
    first.join();
    EXPECT_EQ(power->held(), 1) << "the second job still needs the computer awake";

    secondMayEnd.set_value();
    second.join();
    EXPECT_EQ(power->taken, 1);
    EXPECT_EQ(power->held(), 0);
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(u'\n').toStdString();
}

TEST_F(InsomniaTest, OverlappingJobsReleaseAlsoWhenTheyThrow)
{
    EXPECT_THROW(insomnia.cantSleep(reason,
                     [&] {
                         EXPECT_THROW(
                             insomnia.cantSleep(reason, [] { throw std::logic_error("inner"); }), std::logic_error);
                         // The inner failure has given up one hold; the outer one still keeps the
                         // lock.
                         EXPECT_EQ(power->held(), 1);
                         throw std::runtime_error("outer");
                     }),
        std::runtime_error);
    EXPECT_EQ(power->taken, 1);
    EXPECT_EQ(power->held(), 0);
}

TEST_F(InsomniaTest, ARefusedLockLogsAndRunsTheWorkAndTheNextCallTriesAgain)
{
    InsomniaLog log;
    power->refuse = true;
    bool ran = false;
    insomnia.cantSleep(reason, [&] { ran = true; });

    EXPECT_TRUE(ran);
    // One message only: the end of the refused call does not add the one about sleep not being
    // disabled.
    EXPECT_EQ(log.messages(), QStringList{proceedingAnyway});

    power->refuse = false;
    insomnia.cantSleep(reason, [] {});
    EXPECT_EQ(power->attempts, 2);
    EXPECT_EQ(power->taken, 1);
    EXPECT_EQ(power->held(), 0);
}

TEST_F(InsomniaTest, DisableSleepTwiceGivesTheFirstResultAndTakesOneLock)
{
    power->refuse = true;
    EXPECT_FALSE(insomnia.disableSleep(reason));
    power->refuse = false;
    // The refused answer is kept while a holder remains, so this call returns false without a
    // second attempt, though a lock could now be had.
    EXPECT_FALSE(insomnia.disableSleep(reason));
    EXPECT_EQ(power->attempts, 1);

    // Two calls for the two above; with no holders left, the next disableSleep asks anew.
    insomnia.enableSleep();
    insomnia.enableSleep();
    EXPECT_TRUE(insomnia.disableSleep(reason));
    EXPECT_TRUE(insomnia.disableSleep(reason));
    EXPECT_EQ(power->taken, 1);
    insomnia.enableSleep();
    EXPECT_EQ(power->held(), 1);
    insomnia.enableSleep();
    EXPECT_EQ(power->held(), 0);
}

TEST_F(InsomniaTest, EnablingSleepThatWasNotDisabledOnlyLogs)
{
    InsomniaLog log;
    insomnia.enableSleep();
    EXPECT_EQ(log.messages(), QStringList{notDisabled});
    EXPECT_EQ(power->attempts, 0);
}

TEST(InsomniaShared, CanBeReplacedForTests)
{
    auto power = std::make_shared<FakeSleepInhibitor::State>();
    auto previous = Insomnia::replaceShared(std::make_unique<Insomnia>(std::make_unique<FakeSleepInhibitor>(power)));

    Insomnia::shared().cantSleep(reason, [&] { EXPECT_EQ(power->held(), 1); });
    EXPECT_EQ(power->taken, 1);

    // Puts the earlier instance back, so later tests do not run on this fake.
    Insomnia::replaceShared(std::move(previous));
}
