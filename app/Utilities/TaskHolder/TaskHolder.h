#pragma once

#include "Quillon/Cancellable.h"

#include <concepts>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Task handles: cancelled through `.cancel()` or through `->cancel()`.
template <typename T>
concept DirectlyCancellable = requires(T& task)
{
    task.cancel();
};
template <typename T>
concept PointerToCancellable = requires(T& task)
{
    task->cancel();
};
template <typename T>
concept CancellableHandle = DirectlyCancellable<T> || PointerToCancellable<T>;

// Keeps at most one cancellable task for an owner that replaces its work
// often: holding a new task cancels the previous one, so starting a new
// summary stops the old. Cancelling only asks; the old task may still be
// finishing beside the new one for a moment.
//
// `Task` is anything with a `cancel()` reached through `.` or `->`: a
// `std::shared_ptr<Quillon::Cancellable>` (the default), a `Core::Channel`
// whose consumer should stop, and the like. Usable from any thread.
template <CancellableHandle Task = std::shared_ptr<Quillon::Cancellable>> class TaskHolder {
public:
    TaskHolder() = default;
    TaskHolder(const TaskHolder&) = delete;
    TaskHolder& operator=(const TaskHolder&) = delete;

    ~TaskHolder() { cancelTask(m_task); }

    std::optional<Task> task() const
    {
        std::lock_guard lock(m_mutex);
        return m_task;
    }

    // Cancels the held task, if any, and holds `task` instead; nothing
    // empties the holder.
    void setTask(std::optional<Task> task)
    {
        std::optional<Task> previous;
        {
            std::lock_guard lock(m_mutex);
            previous = std::exchange(m_task, normalized(std::move(task)));
        }
        // Outside the lock: a task whose cancellation calls back into this
        // holder must not deadlock. Every replaced task is still cancelled
        // exactly once.
        cancelTask(previous);
    }

    // Cancels the held task, if any, and empties the holder.
    void cancel() { setTask(std::nullopt); }

private:
    static std::optional<Task> normalized(std::optional<Task> task)
    {
        if constexpr (std::is_constructible_v<bool, const Task&>) {
            // A null pointer holds nothing.
            if (task && !static_cast<bool>(*task))
                return std::nullopt;
        }
        return task;
    }

    static void cancelTask(std::optional<Task>& task)
    {
        if (!task)
            return;
        if constexpr (DirectlyCancellable<Task>)
            task->cancel();
        else
            (*task)->cancel();
    }

    mutable std::mutex m_mutex;
    std::optional<Task> m_task;
};
