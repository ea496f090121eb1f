/*
 * Checks how the cleanup settings translate between typed values and stored keys, and what each
 * change sends out. Every test starts with an empty in-memory store, sets values through the
 * settings or directly in the store, and reads them back from the other side or through signal
 * spies and recorded usage reports.
 */
#include "Models/Settings/Cleanup/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "../../Models/Settings/UsageRecorder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using Cleanup::Models::CleanupMode;

class CleanupSettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    Cleanup::Models::Settings settings{*store};
    UsageRecorder usage;
};

TEST_F(CleanupSettingsTest, AbsentKeysReadAsTheDefaults)
{
    EXPECT_EQ(settings.cleanupMode(), CleanupMode::manual);
    EXPECT_EQ(settings.cleanupRetentionDays(), 90.0);
    EXPECT_EQ(settings.cleanupPolicy(), QStringLiteral("audio_only"));
    EXPECT_EQ(settings.lastRunTimestamp(), 0.0);
    // Reading a default must not write it, so the key is still absent after the calls above.
    EXPECT_TRUE(store->stringValue(QStringLiteral("cleanup.mode")) == std::nullopt);
}

TEST_F(CleanupSettingsTest, OnlyTheExactTextIsAutomatic)
{
    // The comparison is case-sensitive, and unknown or empty text falls back to manual, so a
    // damaged value cannot switch on automatic deletion.
    for (const char* raw : {"Automatic", "AUTOMATIC", "", "weekly"}) {
        store->setString(QStringLiteral("cleanup.mode"), QString::fromLatin1(raw));
        EXPECT_EQ(settings.cleanupMode(), CleanupMode::manual) << raw;
    }
    settings.setCleanupMode(CleanupMode::automatic);
    EXPECT_EQ(store->stringValue(QStringLiteral("cleanup.mode")), QStringLiteral("automatic"));
    EXPECT_EQ(settings.cleanupMode(), CleanupMode::automatic);
}

TEST_F(CleanupSettingsTest, EachEditedSettingSendsItsSignalAlsoWhenUnchanged)
{
    QSignalSpy modeChanged(&settings, &Cleanup::Models::Settings::audioCleanupModeChanged);
    settings.setCleanupRetentionDays(30);
    settings.setCleanupPolicy(QStringLiteral("complete_history"));
    // The mode already reads as manual, yet setting it again still notifies and reports.
    settings.setCleanupMode(CleanupMode::manual);
    EXPECT_EQ(modeChanged.size(), 1);
    const QString name = QStringLiteral("App_Settings_Cleanup_changed");
    // Each report carries the settings as they are after its change: the first still has
    // audio_only, the later two have complete_history.
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport>{{name,
                                {{"isEnabled", "30.0"}, {"retentionDays", "30.0"}, {"policy", "audio_only"}}},
            {name, {{"isEnabled", "complete_history"}, {"retentionDays", "30.0"}, {"policy", "complete_history"}}},
            {name, {{"mode", "manual"}, {"retentionDays", "30.0"}, {"policy", "complete_history"}}}}));
    EXPECT_EQ(store->doubleValue(QStringLiteral("cleanup.retention.days")), 30.0);
}

TEST_F(CleanupSettingsTest, TheLastRunTimeNotifiesWithoutASignal)
{
    QSignalSpy changed(&settings, &Cleanup::Models::Settings::lastRunTimestampChanged);
    // The half second checks that fractions survive storage; this value is exact as a double, so
    // == is reliable.
    settings.setLastRunTimestamp(1700000000.5);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(settings.lastRunTimestamp(), 1700000000.5);
    EXPECT_TRUE(usage.reports().isEmpty());
}

} // namespace
