#pragma once

#include "FileSystem/RelocatedHome.h"

#include "Models/Settings/Dictation/Settings.h"
#include "Features/Summarization/Models/ModelConfigDialogState.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "Karvex/Environment.h"
#include "Karvex/Keys.h"
#include "Karvex/ModelsRegistry.h"
#include "Karvex/SecretStore.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QHash>

#include <memory>
#include <mutex>
#include <stdexcept>

// The keyring in memory; `refuse` makes every write fail as a desktop
// without a Secret Service does.
class MemorySecrets final : public Karvex::SecretStore {
public:
    std::optional<QString> read(const QString& account) const override
    {
        const std::lock_guard lock(m_mutex);
        if (!m_items.contains(account))
            return std::nullopt;
        return m_items.value(account);
    }
    void write(const QString& account, const QString& secret) override
    {
        const std::lock_guard lock(m_mutex);
        if (m_refuse)
            throw std::runtime_error("no keyring");
        m_items.insert(account, secret);
    }
    void remove(const QString& account) override
    {
        const std::lock_guard lock(m_mutex);
        m_items.remove(account);
    }
    void refuse()
    {
        const std::lock_guard lock(m_mutex);
        m_refuse = true;
    }
    QHash<QString, QString> items() const
    {
        const std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_items;
    bool m_refuse = false;
};

// Settings in a fresh ORVANTA_HOME, a registry whose cloud hosts and keyring
// are the test's own (the loopback server, memory), and a timer the test
// fires by hand.
class ModelsPageFixture : public RelocatedHome {
protected:
    using State = Summarization::ModelConfigDialogState;
    using Type = State::ConfigurationType;

    void SetUp() override
    {
        RelocatedHome::SetUp();
        m_store = SettingsStore::atPath(home() + QStringLiteral("/config/settings.json"));
        m_summaries = std::make_unique<Summarization::Settings>(*m_store);
        m_dictation = std::make_unique<Dictation::Models::Settings>(*m_store);
        Karvex::Environment environment = Karvex::Environment::production();
        environment.keys = keys;
        environment.endpoints = Karvex::Endpoints::allAt(QUrl(server.url(QString())));
        registry = std::make_shared<Karvex::ModelsRegistry>(environment);
    }

    State::Services services()
    {
        return {registry, [this](std::chrono::milliseconds delay, std::function<void()> action) {
                    EXPECT_EQ(delay, State::resetDelay);
                    timers.append(std::move(action));
                }};
    }

    // Fires the timers set so far, oldest first.
    void fireTimers()
    {
        const QList<std::function<void()>> due = std::exchange(timers, {});
        for (const auto& action : due)
            action();
    }

    // A started dialog; what Done hands over lands in `saved`.
    std::unique_ptr<State> dialog(std::optional<Type> initial,
        std::optional<Summarization::ModelConfiguration> existing = std::nullopt)
    {
        auto state = std::make_unique<State>(
            initial, std::move(existing),
            [this](const Summarization::ModelConfiguration& configuration) { saved.append(configuration); },
            services());
        state->start();
        settle(*state);
        return state;
    }

    // Waits until no list load or test is running.
    static void settle(const State& state)
    {
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return !state.isLoadingModels() && !state.isReadingKey() && state.cloudTestStatus() != State::TestStatus::testing
                && state.connectionStatus() != State::ConnectionStatus::testing && !state.isSaving();
        }));
        TestSupport::processPendingEvents();
    }

    // A local server's answer listing `ids` as chat models.
    static LoopbackHttpServer::Route localList(const QStringList& ids)
    {
        QByteArray body = R"({"object":"list","data":[)";
        for (qsizetype i = 0; i < ids.size(); ++i)
            body += (i ? "," : "") + QByteArray(R"({"id":")") + ids.at(i).toUtf8() + R"(","type":"llm"})";
        body += "]}";
        LoopbackHttpServer::Route route;
        route.body = body;
        return route;
    }

    Summarization::Settings& summaries() { return *m_summaries; }
    Dictation::Models::Settings& dictation() { return *m_dictation; }

    LoopbackHttpServer server;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    std::shared_ptr<Karvex::Keys> keys = std::make_shared<Karvex::Keys>(secrets);
    std::shared_ptr<Karvex::ModelsRegistry> registry;
    QList<std::function<void()>> timers;
    QList<Summarization::ModelConfiguration> saved;

private:
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Summarization::Settings> m_summaries;
    std::unique_ptr<Dictation::Models::Settings> m_dictation;
};
