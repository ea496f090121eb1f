#pragma once

#include "Views/Components/OneShotTimer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Timers a test fires by hand. The factory hands out timers that report to
// one shared record, so a test can see what was started and fire it.
class FakeTimers {
public:
    struct Record {
        bool active = false;
        std::chrono::milliseconds delay{0};
        int starts = 0;
        std::function<void()> action;
    };

    OneShotTimerFactory factory()
    {
        return [this] {
            m_records.push_back(std::make_shared<Record>());
            return std::make_unique<Timer>(m_records.back());
        };
    }

    Record& last() { return *m_records.back(); }

    // Runs the pending action of the last timer as if its delay had passed.
    void fire()
    {
        Record& record = last();
        if (!record.active)
            return;
        record.active = false;
        auto action = std::move(record.action);
        record.action = nullptr;
        action();
    }

private:
    class Timer final : public OneShotTimer {
    public:
        explicit Timer(std::shared_ptr<Record> record)
            : m_record(std::move(record))
        {
        }
        void start(std::chrono::milliseconds delay, std::function<void()> action) override
        {
            m_record->active = true;
            m_record->delay = delay;
            ++m_record->starts;
            m_record->action = std::move(action);
        }
        void stop() override
        {
            m_record->active = false;
            m_record->action = nullptr;
        }
        bool isActive() const override { return m_record->active; }

    private:
        std::shared_ptr<Record> m_record;
    };

    std::vector<std::shared_ptr<Record>> m_records;
};
