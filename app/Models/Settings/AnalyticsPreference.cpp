#include "Models/Settings/AnalyticsPreference.h"

AnalyticsPreference::AnalyticsPreference(const SettingsStore& store)
    : m_store(store)
{
}

bool AnalyticsPreference::sendAnalytics() const
{
    return m_store.boolValue(QStringLiteral("general.send.analytics")).value_or(false);
}
