#pragma once

#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/Models/Session.h"
#include "Utilities/CoreAudio/FakeDevices.h"

#include "TestSupport/WaitUntil.h"

#include <QFuture>
#include <QStringList>

#include <optional>

namespace RecordingTest {

using Recording::Health;

// What the fake writer and bridges were asked to do, in order.
struct Journal {
    QStringList calls;
    QStringList tracks;
    std::optional<Core::Channel<Health::Event>> health;
    const std::atomic<bool>* isPaused = nullptr;
    Recording::LevelStreamPtr micLevels;
    Recording::LevelStreamPtr systemLevels;
};

class FakeWriter final : public Recording::Session::Writer {
public:
    FakeWriter(Journal& journal, QString path, bool finishFails)
        : m_journal(journal)
        , m_path(std::move(path))
        , m_finishFails(finishFails)
    {
    }
    QString outputPath() const override { return m_path; }
    void addTrack(const Recording::TrackID& id, const TrackConfig& config) override
    {
        m_journal.tracks << QStringLiteral("%1 %2ch %3").arg(id.rawValue).arg(config.channels).arg(config.bitRate);
    }
    void pause(std::chrono::nanoseconds) override { m_journal.calls << QStringLiteral("writer paused"); }
    void resume(std::chrono::nanoseconds) override { m_journal.calls << QStringLiteral("writer resumed"); }
    QString finish() override
    {
        m_journal.calls << QStringLiteral("writer finished");
        if (m_finishFails)
            throw Recording::RecordingError(QStringLiteral("Writer finished with error"));
        return m_path;
    }
    void cancel() override { m_journal.calls << QStringLiteral("writer cancelled"); }

private:
    Journal& m_journal;
    QString m_path;
    bool m_finishFails;
};

class FakeBridge final : public Recording::Session::Bridge {
public:
    FakeBridge(Journal& journal, QString name, std::optional<QString> failure)
        : m_journal(journal)
        , m_name(std::move(name))
        , m_failure(std::move(failure))
    {
    }
    void start(const QString& what) override
    {
        m_journal.calls << QStringLiteral("%1 started %2").arg(m_name, what);
        if (m_failure)
            throw Recording::RecordingError(*m_failure);
    }
    void stop() override { m_journal.calls << QStringLiteral("%1 stopped").arg(m_name); }

private:
    Journal& m_journal;
    QString m_name;
    std::optional<QString> m_failure;
};

class FakeFactory final : public Recording::Session::Factory {
public:
    std::unique_ptr<Recording::Session::Writer> makeWriter(
        const QString& directory, const QString& prefix, Core::Channel<Health::Event> health) override
    {
        journal.health = health;
        if (writerFailure)
            throw Recording::RecordingError(*writerFailure);
        journal.calls << QStringLiteral("writer made");
        return std::make_unique<FakeWriter>(journal, directory + QLatin1Char('/') + prefix + ".mp4", finishFails);
    }
    std::unique_ptr<Recording::Session::Bridge> makeVoiceBridge(const BridgeInputs& inputs) override
    {
        journal.isPaused = &inputs.isPaused;
        journal.micLevels = inputs.levels;
        return std::make_unique<FakeBridge>(journal, QStringLiteral("voice"), voiceFailure);
    }
    std::unique_ptr<Recording::Session::Bridge> makeSystemBridge(const BridgeInputs& inputs) override
    {
        journal.systemLevels = inputs.levels;
        return std::make_unique<FakeBridge>(journal, QStringLiteral("system"), systemFailure);
    }
    const Devices& devices() const override { return fakeDevices; }

    Journal journal;
    FakeDevices fakeDevices;
    std::optional<QString> writerFailure, voiceFailure, systemFailure;
    bool finishFails = false;
};

// A beat driven by the test, on a clock set by the test.
class FakeTicker final : public Recording::Session::Ticker {
public:
    struct Shared {
        double now = 0;
        std::function<void()> onTick;
    };
    explicit FakeTicker(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }
    void start(std::function<void()> onTick) override { m_shared->onTick = std::move(onTick); }
    void stop() override { m_shared->onTick = nullptr; }
    double now() const override { return m_shared->now; }

private:
    std::shared_ptr<Shared> m_shared;
};

// The answer of a future, after pumping events until it is there; the
// error it failed with as text.
template <typename T> std::optional<QString> awaitFailure(QFuture<T> future)
{
    TestSupport::waitUntil([&] { return future.isFinished(); });
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>)
            (void)future.result();
    } catch (const Core::Error& error) {
        return error.userMessage();
    }
    return std::nullopt;
}

} // namespace RecordingTest
