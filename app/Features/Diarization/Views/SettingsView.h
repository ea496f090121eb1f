#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;

namespace Diarization {

class Settings;

// The "Speaker Diarization" section of the settings window's Transcription
// page: one switch over `enabledByDefault`, written at once when flipped.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(Settings* settings, QWidget* parent = nullptr);

    QCheckBox* detectSpeakersSwitch() const { return m_switch; }

private:
    QPointer<Settings> m_settings;
    QCheckBox* m_switch = nullptr;
};

} // namespace Diarization
