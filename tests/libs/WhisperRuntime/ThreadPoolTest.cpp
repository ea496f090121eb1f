#include "ThreadPool.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

using namespace WhisperRuntime::Detail;

namespace {

// Far more than any machine needs: the waits end as soon as their condition
// holds, and a lost wake-up or a task held behind another shows as a timeout.
constexpr std::chrono::seconds patience(120);

long threadId()
{
    return long(::syscall(SYS_gettid));
}

// The scheduler state of one of this process's threads ('S' while it sleeps
// in the kernel).
char threadState(long tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

bool allOtherThreadsAsleep()
{
    const std::string self = std::to_string(threadId());
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = entry.path().filename().string();
        if (tid != self && threadState(std::stol(tid)) != 'S')
            return false;
    }
    return true;
}

struct HeldTaskCase {
    const char* name;
    bool chunked; // through parallelFor rather than run
    int poolSize;
    std::int64_t units; // tasks, or items for parallelFor in chunks of one
};

class WhisperThreadPoolHeldTask : public ::testing::TestWithParam<HeldTaskCase> { };

// A thread the system stops in the middle of a task must not hold the tasks
// that would have fallen to it: the first task waits until every other one
// has been done by the other threads.
TEST_P(WhisperThreadPoolHeldTask, TheOtherThreadsDoTheRestOfTheJob)
{
    const HeldTaskCase c = GetParam();
    ThreadPool pool(c.poolSize);
    std::atomic<bool> held{false}, othersDoneWhileHeld{false};
    std::atomic<std::int64_t> covered{0}, coveredByOthers{0};
    const auto work = [&](std::int64_t units) {
        if (!held.exchange(true)) {
            othersDoneWhileHeld
                = TestSupport::waitUntil([&] { return coveredByOthers.load() == c.units - units; }, patience);
        } else {
            coveredByOthers += units;
        }
        covered += units;
    };
    if (c.chunked)
        pool.parallelFor(c.units, 1, [&](std::int64_t begin, std::int64_t end) { work(end - begin); });
    else
        pool.run(int(c.units), [&](int) { work(1); });
    EXPECT_TRUE(othersDoneWhileHeld.load());
    EXPECT_EQ(covered.load(), c.units);
}

INSTANTIATE_TEST_SUITE_P(Jobs, WhisperThreadPoolHeldTask,
    ::testing::Values(HeldTaskCase{"TasksOnTwoThreads", false, 2, 9}, HeldTaskCase{"TasksOnFourThreads", false, 4, 40},
        HeldTaskCase{"ChunksOnTwoThreads", true, 2, 1000}, HeldTaskCase{"ChunksOnEightThreads", true, 8, 100000}),
    [](const ::testing::TestParamInfo<HeldTaskCase>& info) { return std::string(info.param.name); });

// Workers that have gone to sleep between jobs are woken by the next one: a
// job whose tasks only end once every thread of the pool is inside one of
// them would never end if a wake-up were lost.
TEST(WhisperThreadPool, WakesWorkersThatHaveGoneToSleep)
{
    constexpr int size = 4;
    ThreadPool pool(size);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(TestSupport::waitUntil(allOtherThreadsAsleep, patience)) << "round " << round;
        std::mutex mutex;
        std::set<std::thread::id> inside;
        std::atomic<bool> allMet{true};
        pool.run(size, [&](int) {
            {
                std::lock_guard lock(mutex);
                inside.insert(std::this_thread::get_id());
            }
            const bool met = TestSupport::waitUntil(
                [&] {
                    std::lock_guard lock(mutex);
                    return int(inside.size()) == size;
                },
                patience);
            if (!met)
                allMet = false;
        });
        EXPECT_TRUE(allMet.load()) << "round " << round;
        EXPECT_EQ(int(inside.size()), size) << "round " << round;
    }
}

// A caller that has gone to sleep waiting for a task another thread runs is
// woken when that task ends. Each thread runs one of the two tasks: the
// caller's waits until the worker's has begun, the worker's until the caller
// sleeps after its own.
TEST(WhisperThreadPool, WakesTheCallerWhenTheLastTaskEnds)
{
    ThreadPool pool(2);
    const long caller = threadId();
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> workerBegan{false}, callerTaskDone{false};
        std::atomic<bool> workerSeen{false}, callerSlept{false};
        std::atomic<int> done{0};
        pool.run(2, [&](int) {
            if (threadId() == caller) {
                workerSeen = TestSupport::waitUntil([&] { return workerBegan.load(); }, patience);
                callerTaskDone = true;
            } else {
                workerBegan = true;
                callerSlept = TestSupport::waitUntil(
                    [&] { return callerTaskDone.load() && threadState(caller) == 'S'; }, patience);
            }
            ++done;
        });
        EXPECT_TRUE(workerSeen.load()) << "round " << round;
        EXPECT_TRUE(callerSlept.load()) << "round " << round;
        EXPECT_EQ(done.load(), 2) << "round " << round;
    }
}

} // namespace
