#pragma once

#include "Screens/Transcript/Models/TranscriptScreen.h"

#include <QPointer>
#include <QToolBar>

class QAction;
class QButtonGroup;
class QToolButton;
class Settings;
class SettingsButton;

namespace TranscriptView {

// The window's tool bar while a transcript screen shows: the switch between
// the transcript and its summary (only while a summary view is installed)
// in the middle, and the settings button, which opens the page that fits
// the mode.
class TranscriptToolbar : public QToolBar {
    Q_OBJECT

public:
    TranscriptToolbar(TranscriptScreen& screen, Settings& settings, QWidget* parent = nullptr);

    QToolButton* transcriptButton() const { return m_transcript; }
    QToolButton* summaryButton() const { return m_summary; }
    // Whether the mode switch is offered.
    bool showsModeSwitch() const;
    SettingsButton* settingsButton() const { return m_settingsButton; }

private:
    void followMode();

    QPointer<TranscriptScreen> m_screen;
    QButtonGroup* m_modes;
    QToolButton* m_transcript;
    QToolButton* m_summary;
    QAction* m_switch;
    SettingsButton* m_settingsButton;
};

} // namespace TranscriptView
