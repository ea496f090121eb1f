#pragma once

#include "Features/Cleanup/CleanupManager.h"
#include "Features/Cleanup/CleanupTimers.h"
#include "Models/Settings/Cleanup/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Store/Model/StoredJob.h"
#include "Store/Model/VoiceModelCatalogue.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace CleanupTesting {

class FixedCatalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("base-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

// Timers that move only when the test advances them.
class ManualTimers final : public Cleanup::Timers {
public:
    std::unique_ptr<Timer> start(
        std::chrono::milliseconds interval, bool repeats, std::function<void()> fire) const override;
    // Fires every timer due up to now + `by`, in order of their times.
    void advance(std::chrono::milliseconds by);

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        bool repeats;
        std::function<void()> fire;
        bool alive = true;
    };
    mutable std::vector<std::shared_ptr<Entry>> m_entries;
    std::chrono::milliseconds m_now{0};
};

// A temporary jobs folder (under the test run's ORVANTA_HOME), clean-up
// settings in memory, a fixed clock and manual timers.
class CleanupFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A job written through the store, last changed `age` before now, with
    // the files named (each holding `bytes` bytes) in its folder; those in
    // `originals` are recorded as its originals.
    struct JobSpec {
        std::chrono::milliseconds age;
        bool pinned = false;
        QStringList files;
        QStringList originals;
        qint64 bytes = 100;
    };
    QString makeJob(const JobSpec& spec);
    void rewriteRecord(const QString& id, const std::function<void(Store::StoredJob&)>& change);
    static QString folderOf(const QString& id);
    static void writeFile(const QString& path, qint64 bytes);

    CleanupManager::Result run(bool requireAutomatic = false);
    CleanupManager::Info analyse();
    template <typename T> static T finish(QFuture<T> future);

    void setPolicy(const char* raw) { m_settings->setAudioCleanupPolicy(QString::fromLatin1(raw)); }

    QDateTime m_now;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Cleanup::Models::Settings> m_settings;
    std::shared_ptr<ManualTimers> m_timers;
    std::unique_ptr<CleanupManager> m_manager;
    QTemporaryDir m_outside;

private:
    std::shared_ptr<const Store::VoiceModelCatalogue> m_previousCatalogue;
};

} // namespace CleanupTesting
