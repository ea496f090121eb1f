/*
 * Exposes the choices for exported files as Qt properties, so bindings and C++ callers use the
 * same getters and setters. The getters ask the store at each call and the object keeps no copy of
 * its own. A value written to the store by other code is therefore seen at the next read, but it
 * raises no signal here, because the setters are what emits them.
 */
#pragma once

#include "Models/Settings/SettingsStorage.h"

#include <QObject>

namespace SettingsSections {

// What goes into exported files. Its time switches are independent of the
// transcript editor's.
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

    bool showProjectName() const { return m_storage.exportShowProjectName.get(); }
    // The setters do not compare with the old value, so a directly connected slot that writes the
    // same property back from its change signal would call itself without end.
    void setShowProjectName(bool value);
    bool showSpeakerNames() const { return m_storage.exportShowSpeakerNames.get(); }
    void setShowSpeakerNames(bool value);
    bool showLabels() const { return m_storage.exportShowLabels.get(); }
    void setShowLabels(bool value);
    bool showTimestamps() const { return m_storage.exportShowTimestamps.get(); }
    void setShowTimestamps(bool value);
    bool showFullTimestamps() const { return m_storage.exportShowFullTimestamps.get(); }
    // Stored apart from showTimestamps: switching that one off leaves this value as it was.
    void setShowFullTimestamps(bool value);
    bool showMilliseconds() const { return m_storage.exportShowMilliseconds.get(); }
    void setShowMilliseconds(bool value);
    bool lineWrap() const { return m_storage.exportLineWrap.get(); }
    void setLineWrap(bool value);
    // Independent of lineWrap, so the number survives switching wrapping off and on again.
    double maxCharactersPerLine() const { return m_storage.exportMaxCharactersPerLine.get(); }
    void setMaxCharactersPerLine(double value);

Q_SIGNALS:
    // The signals carry no value; slots call the getter, which already returns the new one.
    void showProjectNameChanged();
    void showSpeakerNamesChanged();
    void showLabelsChanged();
    void showTimestampsChanged();
    void showFullTimestampsChanged();
    void showMillisecondsChanged();
    void lineWrapChanged();
    void maxCharactersPerLineChanged();

private:
    SettingsStorage m_storage;
};

} // namespace SettingsSections
