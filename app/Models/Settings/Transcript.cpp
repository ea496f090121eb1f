/*
 * Each setter here works in the same order: it hands the value to m_storage, then emits the
 * property's change signal, and four of them also report a usage flag. Storing comes first because
 * the getters read m_storage, so a slot that reads the property back on the signal gets the new
 * value. No setter compares old and new, so setting an equal value still stores and signals.
 */
#include "Models/Settings/Transcript.h"

#include "Utilities/Analytics/UsageSignal.h"

namespace SettingsSections {

Transcript::Transcript(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_storage(store)
{
}

void Transcript::setShowSpeakers(bool value)
{
    m_storage.transcriptShowSpeakers.set(value);
    Q_EMIT showSpeakersChanged();
    UsageSignal::flag("App_Settings_showSpeakers_changed", value);
}

void Transcript::setShowTimestamps(bool value)
{
    m_storage.transcriptShowTimestamps.set(value);
    Q_EMIT showTimestampsChanged();
    UsageSignal::flag("App_Settings_showTimestamps_changed", value);
}

void Transcript::setShowEndTime(bool value)
{
    m_storage.transcriptShowEndTime.set(value);
    Q_EMIT showEndTimeChanged();
    UsageSignal::flag("App_Settings_showEndTime_changed", value);
}

void Transcript::setFontSize(double value)
{
    m_storage.transcriptFontSize.set(value);
    Q_EMIT fontSizeChanged();
}

void Transcript::setShowSegmentOnPlayerTimeline(bool value)
{
    m_storage.transcriptShowSegmentOnPlayerTimeline.set(value);
    Q_EMIT showSegmentOnPlayerTimelineChanged();
    // This event name lacks the "_changed" ending of the other three, so a search for that pattern
    // misses it.
    UsageSignal::flag("App_Settings_showSegmentOnPlayer", value);
}

void Transcript::setSearchMatchCase(bool value)
{
    m_storage.transcriptSearchMatchCase.set(value);
    Q_EMIT searchMatchCaseChanged();
}

void Transcript::setSearchMatchWholeWords(bool value)
{
    m_storage.transcriptSearchMatchWholeWords.set(value);
    Q_EMIT searchMatchWholeWordsChanged();
}

void Transcript::setPropertiesSpeakerMetric(const QString& value)
{
    m_storage.transcriptPropertiesSpeakerMetric.set(value);
    Q_EMIT propertiesSpeakerMetricChanged();
}

} // namespace SettingsSections
