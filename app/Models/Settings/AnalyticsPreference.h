#pragma once

#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/Analytics/Analytics.h"

// The usage-data switch as the analytics facility reads it: the value stored
// under "general.send.analytics", read at every report. Nothing stored reads
// as off, so no usage data leaves the machine until the user has chosen.
class AnalyticsPreference final : public Analytics::PreferenceSource {
public:
    explicit AnalyticsPreference(const SettingsStore& store);

    bool sendAnalytics() const override;

private:
    const SettingsStore& m_store;
};
