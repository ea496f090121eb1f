/*
 * Tests a holder that owns at most one running task and cancels it when it is replaced, cleared or
 * destroyed with the holder. Most tests store tasks that count their cancellations and then
 * compare the counts, so both a missed and a repeated cancel show. The later ones cover a cancel
 * that calls back into the holder, stores from several threads at once, and a channel held instead
 * of a task pointer.
 */
#include "Utilities/TaskHolder/TaskHolder.h"

#include "Core/Channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

class CountingTask final : public Quillon::Cancellable {
public:
    void cancel() override { ++cancels; }
    // Atomic because the threaded test cancels tasks from whichever worker replaces them.
    std::atomic<int> cancels = 0;
};

using Holder = TaskHolder<>;

TEST(TaskHolder, StartsEmpty)
{
    Holder holder;
    EXPECT_FALSE(holder.task().has_value());
}

TEST(TaskHolder, HoldingANewTaskCancelsThePreviousOne)
{
    Holder holder;
    auto first = std::make_shared<CountingTask>();
    auto second = std::make_shared<CountingTask>();
    holder.setTask(first);
    EXPECT_EQ(first->cancels, 0);
    holder.setTask(second);
    EXPECT_EQ(first->cancels, 1);
    EXPECT_EQ(second->cancels, 0);
    // The cast gives both sides the holder's own pointer type; the comparison is by address, so it
    // must be this very task.
    EXPECT_EQ(holder.task(), std::shared_ptr<Quillon::Cancellable>(second));
}

TEST(TaskHolder, HoldingNothingCancelsAndEmpties)
{
    Holder holder;
    auto task = std::make_shared<CountingTask>();
    holder.setTask(task);
    holder.setTask(std::nullopt);
    EXPECT_EQ(task->cancels, 1);
    EXPECT_FALSE(holder.task().has_value());
}

TEST(TaskHolder, CancelCancelsOnceAndEmpties)
{
    Holder holder;
    auto task = std::make_shared<CountingTask>();
    holder.setTask(task);
    holder.cancel();
    // The first call has emptied the holder, so this one must not reach the task again.
    holder.cancel();
    EXPECT_EQ(task->cancels, 1);
    EXPECT_FALSE(holder.task().has_value());
}

TEST(TaskHolder, CancelOnAnEmptyHolderDoesNothing)
{
    Holder holder;
    holder.cancel();
    holder.setTask(std::shared_ptr<Quillon::Cancellable>()); // a null task holds nothing
    holder.cancel();
    EXPECT_FALSE(holder.task().has_value());
}

TEST(TaskHolder, DestroyingTheHolderCancelsItsTask)
{
    auto task = std::make_shared<CountingTask>();
    {
        Holder holder;
        holder.setTask(task);
    }
    EXPECT_EQ(task->cancels, 1);
}

TEST(TaskHolder, ATaskWhoseCancelReplacesTheHeldTaskDoesNotDeadlock)
{
    Holder holder;
    auto follower = std::make_shared<CountingTask>();
    // Its cancel() stores a new task in the holder that is just cancelling it. A holder that kept
    // a plain mutex locked during the call would hang here.
    class Reentrant final : public Quillon::Cancellable {
    public:
        Reentrant(Holder& holder, std::shared_ptr<CountingTask> next)
            : m_holder(holder)
            , m_next(std::move(next))
        {
        }
        void cancel() override { m_holder.setTask(m_next); }

    private:
        Holder& m_holder;
        std::shared_ptr<CountingTask> m_next;
    };
    holder.setTask(std::make_shared<Reentrant>(holder, follower));
    holder.cancel();
    // The follower must survive: a holder that emptied itself after calling cancel(), not before,
    // would lose it.
    EXPECT_EQ(holder.task(), std::shared_ptr<Quillon::Cancellable>(follower));
}

TEST(TaskHolder, EveryReplacedTaskIsCancelledExactlyOnceAcrossThreads)
{
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::shared_ptr<CountingTask>> tasks;
    for (int i = 0; i < threads * perThread; ++i)
        tasks.push_back(std::make_shared<CountingTask>());

    auto holder = std::make_unique<Holder>();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop changes it while the workers run. Worker 1
        // stores tasks 500 to 999, so no task is stored twice.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                holder->setTask(tasks[static_cast<std::size_t>(t * perThread + i)]);
        });
    }
    for (auto& worker : workers)
        worker.join();

    // Of 2000 stores each replaces the task before it, so 1999 tasks are cancelled and one is
    // left. Which one depends on the timing.
    int stillHeld = 0;
    for (const auto& task : tasks) {
        EXPECT_LE(task->cancels, 1);
        stillHeld += task->cancels == 0 ? 1 : 0;
    }
    EXPECT_EQ(stillHeld, 1) << "only the last task stored is still running";
    // Destroying the holder cancels the task that was left, which brings each count to exactly 1.
    holder.reset();
    for (const auto& task : tasks)
        EXPECT_EQ(task->cancels, 1);
}

TEST(TaskHolder, HoldsAStreamWhoseConsumerShouldStop)
{
    Core::Channel<int> stream;
    {
        TaskHolder<Core::Channel<int>> holder;
        // The holder is given the stream while the test keeps its own handle. The cancellation has
        // to show through that handle, so both must refer to the same channel.
        holder.setTask(stream);
    }
    EXPECT_TRUE(stream.isCancelled());
}

} // namespace
