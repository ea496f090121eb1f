#include "Models/Settings/Cleanup/Settings.h"

#include "Models/Settings/NumberText.h"
#include "Utilities/Analytics/UsageSignal.h"

namespace Cleanup::Models {

Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_audioCleanupMode(store, QStringLiteral("cleanup.mode"), QStringLiteral("manual"))
    , m_audioCleanupRetentionDays(store, QStringLiteral("cleanup.retention.days"), 90.0)
    , m_audioCleanupPolicy(store, QStringLiteral("cleanup.policy"), QStringLiteral("audio_only"))
    , m_lastRunTimestamp(store, QStringLiteral("cleanup.last_run_timestamp"), 0.0)
{
}

void Settings::setAudioCleanupMode(const QString& value)
{
    m_audioCleanupMode.set(value);
    Q_EMIT audioCleanupModeChanged();
}

void Settings::setAudioCleanupRetentionDays(double value)
{
    m_audioCleanupRetentionDays.set(value);
    Q_EMIT audioCleanupRetentionDaysChanged();
}

void Settings::setAudioCleanupPolicy(const QString& value)
{
    m_audioCleanupPolicy.set(value);
    Q_EMIT audioCleanupPolicyChanged();
}

void Settings::setLastRunTimestamp(double value)
{
    m_lastRunTimestamp.set(value);
    Q_EMIT lastRunTimestampChanged();
}

void Settings::setCleanupMode(CleanupMode mode)
{
    setAudioCleanupMode(rawValue(mode));
    sendChanged(QStringLiteral("mode"), rawValue(mode));
}

void Settings::setCleanupRetentionDays(double days)
{
    setAudioCleanupRetentionDays(days);
    sendChanged(QStringLiteral("isEnabled"), NumberText::shortest(days));
}

void Settings::setCleanupPolicy(const QString& policy)
{
    setAudioCleanupPolicy(policy);
    sendChanged(QStringLiteral("isEnabled"), policy);
}

void Settings::sendChanged(const QString& firstName, const QString& firstValue) const
{
    UsageSignal::send("App_Settings_Cleanup_changed",
        {{firstName, firstValue}, {QStringLiteral("retentionDays"), NumberText::shortest(audioCleanupRetentionDays())},
            {QStringLiteral("policy"), audioCleanupPolicy()}});
}

} // namespace Cleanup::Models
