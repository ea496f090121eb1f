/*
 * This class puts a property face on the transcript entries of a SettingsStorage: getters read
 * straight from the storage, setters write to it and then signal. It keeps no copy of any value,
 * so there is nothing to load at start or to save at the end. Bindings refresh through the NOTIFY
 * signals, which come only from the setters of this same object.
 */
#pragma once

#include "Models/Settings/SettingsStorage.h"

#include <QObject>

namespace SettingsSections {

// How the transcript editor shows segments, the editor search's remembered
// options, and the figure the properties sidebar shows per speaker.
class Transcript : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showSpeakers READ showSpeakers WRITE setShowSpeakers NOTIFY showSpeakersChanged)
    Q_PROPERTY(bool showTimestamps READ showTimestamps WRITE setShowTimestamps NOTIFY showTimestampsChanged)
    Q_PROPERTY(bool showEndTime READ showEndTime WRITE setShowEndTime NOTIFY showEndTimeChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool showSegmentOnPlayerTimeline READ showSegmentOnPlayerTimeline WRITE setShowSegmentOnPlayerTimeline
            NOTIFY showSegmentOnPlayerTimelineChanged)
    Q_PROPERTY(bool searchMatchCase READ searchMatchCase WRITE setSearchMatchCase NOTIFY searchMatchCaseChanged)
    Q_PROPERTY(bool searchMatchWholeWords READ searchMatchWholeWords WRITE setSearchMatchWholeWords NOTIFY
            searchMatchWholeWordsChanged)
    Q_PROPERTY(QString propertiesSpeakerMetric READ propertiesSpeakerMetric WRITE setPropertiesSpeakerMetric NOTIFY
            propertiesSpeakerMetricChanged)

public:
    explicit Transcript(SettingsStore& store, QObject* parent = nullptr);

    // Asks the storage on every call, as the other getters do, so a value written to the same
    // storage entry by other means is picked up at the next read without a reload.
    bool showSpeakers() const { return m_storage.transcriptShowSpeakers.get(); }
    void setShowSpeakers(bool value);
    bool showTimestamps() const { return m_storage.transcriptShowTimestamps.get(); }
    void setShowTimestamps(bool value);
    bool showEndTime() const { return m_storage.transcriptShowEndTime.get(); }
    void setShowEndTime(bool value);
    double fontSize() const { return m_storage.transcriptFontSize.get(); }
    // Passes the number on as given; no range is applied here, and no usage flag is reported.
    void setFontSize(double value);
    bool showSegmentOnPlayerTimeline() const { return m_storage.transcriptShowSegmentOnPlayerTimeline.get(); }
    void setShowSegmentOnPlayerTimeline(bool value);
    bool searchMatchCase() const { return m_storage.transcriptSearchMatchCase.get(); }
    void setSearchMatchCase(bool value);
    bool searchMatchWholeWords() const { return m_storage.transcriptSearchMatchWholeWords.get(); }
    void setSearchMatchWholeWords(bool value);
    // Free text as stored; the sidebar reads anything but its five names as
    // "words".
    QString propertiesSpeakerMetric() const { return m_storage.transcriptPropertiesSpeakerMetric.get(); }
    void setPropertiesSpeakerMetric(const QString& value);

Q_SIGNALS:
    // These signals follow setter calls, not differences in value: calling setShowSpeakers(true)
    // twice emits showSpeakersChanged twice. Slots must therefore cope with a signal that brings
    // no new value.
    void showSpeakersChanged();
    void showTimestampsChanged();
    void showEndTimeChanged();
    void fontSizeChanged();
    void showSegmentOnPlayerTimelineChanged();
    void searchMatchCaseChanged();
    void searchMatchWholeWordsChanged();
    void propertiesSpeakerMetricChanged();

private:
    // Held by value and built from the store given to the constructor, so two Transcript objects
    // on one store have separate storage objects and do not signal for each other.
    SettingsStorage m_storage;
};

} // namespace SettingsSections
