#pragma once

#include "Models/Settings/Cleanup/CleanupMode.h"
#include "Utilities/Persistence/StoredValue.h"

#include <QObject>

namespace Cleanup::Models {

// Automatic clean-up of old jobs. Each preference reads its key at every access and stores at every
// assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString audioCleanupMode READ audioCleanupMode WRITE setAudioCleanupMode NOTIFY audioCleanupModeChanged)
    Q_PROPERTY(double audioCleanupRetentionDays READ audioCleanupRetentionDays WRITE setAudioCleanupRetentionDays NOTIFY
            audioCleanupRetentionDaysChanged)
    Q_PROPERTY(
        QString audioCleanupPolicy READ audioCleanupPolicy WRITE setAudioCleanupPolicy NOTIFY audioCleanupPolicyChanged)
    Q_PROPERTY(double lastRunTimestamp READ lastRunTimestamp WRITE setLastRunTimestamp NOTIFY lastRunTimestampChanged)

public:
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    QString audioCleanupMode() const { return m_audioCleanupMode.get(); }
    void setAudioCleanupMode(const QString& value);
    double audioCleanupRetentionDays() const { return m_audioCleanupRetentionDays.get(); }
    void setAudioCleanupRetentionDays(double value);
    QString audioCleanupPolicy() const { return m_audioCleanupPolicy.get(); }
    void setAudioCleanupPolicy(const QString& value);
    // Seconds since 1970 of the last finished clean-up; 0: never. Writing it
    // notifies the readers and sends no usage signal.
    double lastRunTimestamp() const { return m_lastRunTimestamp.get(); }
    void setLastRunTimestamp(double value);

    // What the settings page edits: each write stores the value, notifies
    // the readers and sends "App_Settings_Cleanup_changed", also when the
    // value is unchanged.
    CleanupMode cleanupMode() const { return Models::cleanupMode(audioCleanupMode()); }
    void setCleanupMode(CleanupMode mode);
    // Stored as written: the manager decides what a value outside whole
    // days means.
    double cleanupRetentionDays() const { return audioCleanupRetentionDays(); }
    void setCleanupRetentionDays(double days);
    // The stored text: readers map it to a policy themselves.
    QString cleanupPolicy() const { return audioCleanupPolicy(); }
    void setCleanupPolicy(const QString& policy);

Q_SIGNALS:
    void audioCleanupModeChanged();
    void audioCleanupRetentionDaysChanged();
    void audioCleanupPolicyChanged();
    void lastRunTimestampChanged();

private:
    void sendChanged(const QString& firstName, const QString& firstValue) const;

    StoredValue<QString> m_audioCleanupMode;
    StoredValue<double> m_audioCleanupRetentionDays;
    StoredValue<QString> m_audioCleanupPolicy;
    StoredValue<double> m_lastRunTimestamp;
};

} // namespace Cleanup::Models
