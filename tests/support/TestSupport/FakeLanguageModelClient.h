#pragma once

#include "Karvex/Client.h"
#include "Karvex/Error.h"

#include <QList>

#include <mutex>
#include <optional>
#include <utility>

namespace TestSupport {

// A language-model client that answers every request with a fixed text, or
// fails with a fixed error, and keeps what it was asked.
class FakeLanguageModelClient final : public Karvex::Client {
public:
    explicit FakeLanguageModelClient(QString answer)
        : m_answer(std::move(answer))
    {
    }
    explicit FakeLanguageModelClient(Karvex::Error failure)
        : m_failure(std::move(failure))
    {
    }

    Core::Channel<Karvex::Event> perform(const Karvex::Request& request, const Karvex::Config& config) override
    {
        Core::Channel<Karvex::Event> events;
        try {
            events.push(Karvex::Event::makeCompleted(performNonStreaming(request, config, {})));
            events.finish();
        } catch (...) {
            events.fail(std::current_exception());
        }
        return events;
    }

    Karvex::Result performNonStreaming(
        const Karvex::Request& request, const Karvex::Config& config, std::stop_token) override
    {
        const std::lock_guard lock(m_mutex);
        m_requests.append(request);
        m_configs.append(config);
        if (m_failure)
            throw *m_failure;
        return Karvex::Result{*m_answer, std::nullopt};
    }

    QList<Karvex::Request> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    QList<Karvex::Config> configs() const
    {
        const std::lock_guard lock(m_mutex);
        return m_configs;
    }

private:
    std::optional<QString> m_answer;
    std::optional<Karvex::Error> m_failure;
    mutable std::mutex m_mutex;
    QList<Karvex::Request> m_requests;
    QList<Karvex::Config> m_configs;
};

} // namespace TestSupport
