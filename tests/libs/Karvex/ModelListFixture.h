/*
 * Lets tests run the library's HTTP client against a loopback server, with keys held in memory and
 * a clock moved by hand. A test stores a key, makes an environment and runs its call through
 * offMain, which leaves the test's own thread free to serve the request while the call blocks on a
 * worker.
 */
#pragma once

#include "Karvex/Environment.h"
#include "Karvex/Keys.h"
#include "Karvex/SecretStore.h"

#include "Transport/HTTPClient.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QTimeZone>

#include <chrono>
#include <future>
#include <mutex>

// Keys kept in memory, by account.
class MemorySecretStore final : public Karvex::SecretStore {
public:
    std::optional<QString> read(const QString& account) const override
    {
        const std::lock_guard lock(m_mutex);
        // Tells an account without a secret from one whose stored secret is an empty string.
        if (!m_items.contains(account))
            return std::nullopt;
        return m_items.value(account);
    }
    void write(const QString& account, const QString& secret) override
    {
        const std::lock_guard lock(m_mutex);
        m_items.insert(account, secret);
    }
    void remove(const QString& account) override
    {
        const std::lock_guard lock(m_mutex);
        m_items.remove(account);
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_items;
};

// A loopback server standing in for every cloud host, keys in memory and a
// clock the test moves.
class ModelListTest : public ::testing::Test {
public:
    static constexpr const char* key = "sk-loopback-7f3a9c2e51d04b68";

protected:
    Karvex::Environment environment()
    {
        Karvex::Environment environment;
        environment.transport = std::make_shared<Karvex::HTTPClient>();
        environment.keys = m_keys;
        environment.endpoints = Karvex::Endpoints::allAt(QUrl(m_server.url(QString())));
        // Captures the fixture, so the environment and its copies must not call this after the
        // test has ended. The lock is needed because a worker may read the time while the test
        // moves it.
        environment.now = [this] {
            const std::lock_guard lock(m_clockMutex);
            return m_now;
        };
        return environment;
    }

    void storeKey(Karvex::Provider provider, const QString& value = QString::fromLatin1(key))
    {
        ASSERT_TRUE(m_keys->write(value, provider));
    }

    void advanceClock(qint64 seconds)
    {
        const std::lock_guard lock(m_clockMutex);
        m_now = m_now.addSecs(seconds);
    }

    QUrl base(const QString& path = QStringLiteral("/")) const { return QUrl(m_server.url(path)); }

    // Runs `work` on a worker, as the library's callers do, while this
    // thread serves the loopback server.
    template <typename F> auto offMain(F work) -> decltype(work())
    {
        using namespace std::chrono_literals;
        // The async policy is required: a deferred task would start only at get(), so the polling
        // below would never see it ready.
        auto future = std::async(std::launch::async, std::move(work));
        const bool done = TestSupport::waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 60s);
        EXPECT_TRUE(done) << "the call did not return";
        return future.get();
    }

    static QByteArray answerList(const QByteArray& entries) { return R"({"object":"list","data":[)" + entries + "]}"; }

    LoopbackHttpServer m_server;
    std::shared_ptr<Karvex::Keys> m_keys = std::make_shared<Karvex::Keys>(std::make_shared<MemorySecretStore>());

private:
    std::mutex m_clockMutex;
    // A fixed start keeps results independent of the real date; only advanceClock moves it.
    QDateTime m_now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
};
