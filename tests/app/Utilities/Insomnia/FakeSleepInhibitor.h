#pragma once

#include "Utilities/Insomnia/SleepInhibitor.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

// Counts the locks taken and released; can be told to refuse. The state is
// shared so that a test still sees it after handing the inhibitor over.
class FakeSleepInhibitor final : public SleepInhibitor {
public:
    struct State {
        std::atomic<int> attempts = 0;
        std::atomic<int> taken = 0;
        std::atomic<int> released = 0;
        std::atomic<bool> refuse = false;
        int held() const { return taken - released; }
    };

    explicit FakeSleepInhibitor(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    std::unique_ptr<Lock> inhibit(const QString&) override
    {
        ++m_state->attempts;
        if (m_state->refuse)
            return nullptr;
        ++m_state->taken;
        return std::make_unique<FakeLock>(m_state);
    }

private:
    class FakeLock final : public Lock {
    public:
        explicit FakeLock(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        ~FakeLock() override { ++m_state->released; }

    private:
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<State> m_state;
};
