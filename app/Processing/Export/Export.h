/*
 * Keeps eight export options, each in its own StoredValue member, and offers them as Qt properties
 * with a getter, a setter and a change signal. The exporter reads them once: Exporter::toConfig
 * copies the getters' values into a plain Options struct, so a later change here does not reach an
 * Exporter already built. A new option therefore needs a property here as well as a field in
 * Options and a line in toConfig.
 */
#pragma once

#include "Utilities/Persistence/StoredValue.h"

#include <QObject>

namespace SettingsSections {

// What goes into exported files: the exporter's options as the user keeps
// them. Its time switches are independent of the transcript editor's.
class Export : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showProjectName READ showProjectName WRITE setShowProjectName NOTIFY showProjectNameChanged)
    Q_PROPERTY(bool showSpeakerNames READ showSpeakerNames WRITE setShowSpeakerNames NOTIFY showSpeakerNamesChanged)
    Q_PROPERTY(bool showLabels READ showLabels WRITE setShowLabels NOTIFY showLabelsChanged)
    Q_PROPERTY(bool showTimestamps READ showTimestamps WRITE setShowTimestamps NOTIFY showTimestampsChanged)
    Q_PROPERTY(
        bool showFullTimestamps READ showFullTimestamps WRITE setShowFullTimestamps NOTIFY showFullTimestampsChanged)
    Q_PROPERTY(bool showMilliseconds READ showMilliseconds WRITE setShowMilliseconds NOTIFY showMillisecondsChanged)
    Q_PROPERTY(bool lineWrap READ lineWrap WRITE setLineWrap NOTIFY lineWrapChanged)
    Q_PROPERTY(double maxCharactersPerLine READ maxCharactersPerLine WRITE setMaxCharactersPerLine NOTIFY
            maxCharactersPerLineChanged)

public:
    explicit Export(SettingsStore& store, QObject* parent = nullptr);

    bool showProjectName() const { return m_showProjectName.get(); }
    void setShowProjectName(bool value);
    bool showSpeakerNames() const { return m_showSpeakerNames.get(); }
    void setShowSpeakerNames(bool value);
    bool showLabels() const { return m_showLabels.get(); }
    void setShowLabels(bool value);
    bool showTimestamps() const { return m_showTimestamps.get(); }
    void setShowTimestamps(bool value);
    // Makes timeText add the end time after the start. The HTML pages call timeText only while
    // showTimestamps is on, so there this switch does nothing alone.
    bool showFullTimestamps() const { return m_showFullTimestamps.get(); }
    void setShowFullTimestamps(bool value);
    // With it 1500 ms reads 00:00:01.500, without it 00:00:01.
    bool showMilliseconds() const { return m_showMilliseconds.get(); }
    void setShowMilliseconds(bool value);
    bool lineWrap() const { return m_lineWrap.get(); }
    void setLineWrap(bool value);
    // A double, though lines hold whole characters: wrapText drops the fraction, so 80.9 wraps at
    // 80, and it leaves the text unwrapped for a value below 1 or one that is not finite.
    double maxCharactersPerLine() const { return m_maxCharactersPerLine.get(); }
    void setMaxCharactersPerLine(double value);

Q_SIGNALS:
    // The signals carry no value, so a listener calls the getter again.
    void showProjectNameChanged();
    void showSpeakerNamesChanged();
    void showLabelsChanged();
    void showTimestampsChanged();
    void showFullTimestampsChanged();
    void showMillisecondsChanged();
    void lineWrapChanged();
    void maxCharactersPerLineChanged();

private:
    StoredValue<bool> m_showProjectName;
    StoredValue<bool> m_showSpeakerNames;
    StoredValue<bool> m_showLabels;
    StoredValue<bool> m_showTimestamps;
    StoredValue<bool> m_showFullTimestamps;
    StoredValue<bool> m_showMilliseconds;
    StoredValue<bool> m_lineWrap;
    StoredValue<double> m_maxCharactersPerLine;
};

} // namespace SettingsSections
