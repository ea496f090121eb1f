#pragma once

#include "Features/Cleanup/CleanupTimers.h"
#include "Features/Cleanup/Models/CleanupCounts.h"
#include "Models/Settings/Cleanup/CleanupMode.h"
#include "Features/Cleanup/Models/DataRetentionPolicy.h"
#include "Models/TrascribeJob/Clock.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Cleanup::Models {
class Settings;
}

// Deletes expired jobs, or only their audio: jobs in the jobs folder whose
// record was last changed before now minus the retention period (calendar
// days in local time), that are not pinned and not in use. Runs on request
// and, while the mode is automatic, 60 seconds after launch and every 24
// hours. It can also say beforehand what a run would delete.
//
// Only what the jobs folder owns is touched: a job is a real folder directly
// in it (links there are passed over), removal never follows a link, and the
// audio-only policy removes only regular files directly in the job's folder.
// A whole job's folder is first moved to a hidden name, so a store still
// open on it finds nothing and cannot bring half a job back.
//
// Main thread; the files are read, counted and removed on workers, one job
// at a time.
class CleanupManager final : public QObject, public Cleanup::Models::Cleaner {
    Q_OBJECT

public:
    using Result = Cleanup::Models::CleanupResult;
    using Info = Cleanup::Models::CleanupInfo;

    // The extensions (lower case) a clean-up treats as audio.
    static const QSet<QString>& audioExtensions();

    // Reads and writes its settings through `settings` (its own over the
    // application's settings store when null).
    explicit CleanupManager(Cleanup::Models::Settings* settings = nullptr, Model::Clock clock = {},
        std::shared_ptr<const Cleanup::Timers> timers = {}, QObject* parent = nullptr);
    ~CleanupManager() override;

    // The one manager of the application.
    static CleanupManager& shared();

    // The settings object the manager reads and writes from now on (the
    // application's root settings section).
    void setSettings(Cleanup::Models::Settings* settings);

    // The ids of the jobs in use; their folders are never touched. Asked
    // once per walk.
    void setActiveJobIDs(std::function<QSet<QString>()> provider) { m_activeJobIDs = std::move(provider); }
    // Whether something else holds the job open: asked right before each job
    // is counted or deleted, after the manager let go of its own store. By
    // default a job whose store the registry has open counts as held.
    void setHeldElsewhere(std::function<bool(const QString& id)> held) { m_heldElsewhere = std::move(held); }

    void startAutomaticCleanupOnLaunch();
    void startAutomaticCleanupOnEnable();
    void stopAutomaticCleanup();
    // Stops everything automatic without a word, and forgets the jobs in use
    // and the settings: the application that gave them ends.
    void cancelAutomaticCleanup();

    QFuture<Result> performCleanup(bool requireAutomatic) override;
    QFuture<Info> getCleanupInfo() override;

    // The stored retention period as whole days: a value below one day, not
    // finite or beyond 100 years counts as 90; others are cut to whole days.
    static int retentionDays(double stored);
    // Now minus `days` calendar days in local time: across a daylight-saving
    // change the wall-clock time stays.
    static QDateTime cutoff(const QDateTime& now, int days);

    static constexpr std::chrono::seconds launchDelayPeriod{60};
    static constexpr std::chrono::seconds cleanupCheckInterval{86400};

Q_SIGNALS:
    // After a run that deleted something.
    void cleanupCompleted(int deletedCount);

private:
    struct Walk;
    struct ResolvedSettings {
        int retentionDays;
        Cleanup::Models::DataRetentionPolicy policy;
        Cleanup::Models::CleanupMode mode;
    };

    Cleanup::Models::Settings& settings();
    ResolvedSettings readSettings();
    void cancelAll();
    void scheduleRepeatingTimer();
    void runCleanupTask(bool requireAutomatic);
    QFuture<Result> run(bool requireAutomatic, std::stop_token stop);
    bool isInUse(const QString& id, const QSet<QString>& active) const;
    void step(const std::shared_ptr<Walk>& walk);
    void stepLater(const std::shared_ptr<Walk>& walk);
    void finish(const std::shared_ptr<Walk>& walk);

    QPointer<Cleanup::Models::Settings> m_settings;
    std::unique_ptr<Cleanup::Models::Settings> m_ownSettings;
    Model::Clock m_clock;
    std::shared_ptr<const Cleanup::Timers> m_timers;
    std::unique_ptr<Cleanup::Timers::Timer> m_cleanupTimer;
    std::unique_ptr<Cleanup::Timers::Timer> m_delayTimer;
    // The run the timers started last.
    std::optional<std::stop_source> m_cleanupTask;
    std::function<QSet<QString>()> m_activeJobIDs;
    std::function<bool(const QString&)> m_heldElsewhere;
};
