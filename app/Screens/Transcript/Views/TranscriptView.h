#pragma once

#include "Screens/Transcript/Models/TranscriptScreen.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QMessageBox;
class QStackedWidget;
class QVariantAnimation;
class ResizableSidebar;
class Settings;

namespace Model {
class Main;
class TranscribeJob;
} // namespace Model

namespace Views {
class VideoPlayerView;
}

namespace TranscriptView {

class MediaPlayerControl;
class ResizableDivider;
class ToolsView;
class TranscriptToolbar;
class TrascriptContentView;

// The job on screen. In its transcript mode: the tools bar, then the video
// area (the video pane over a draggable bar when the media
// has a video that is not in its detached window) with the job's content
// below; in its summary mode the summary's place. Trailing slots take the
// sidebars and slide in and out as the job's flags open and close them.
// Its screen model starts the job's transcription when the job is not done
// and loads the job's media into the window's player at their stored
// offsets; removing the view cancels the job's work (speakers, then
// transcript) and stops and empties the player. It raises the "Transcription
// in Progress" alert and opens the export wizard when asked for its own job.
class TranscriptView : public QWidget {
    Q_OBJECT

public:
    enum class Sidebar { speakers, properties, summaryProperties };

    // `dependencies` replaces what the window gives (tests); its player and
    // work default to the main model's player and the job's task registry.
    TranscriptView(
        std::shared_ptr<Model::TranscribeJob> job, Model::Main& model, Settings& settings, QWidget* parent = nullptr);
    TranscriptView(std::shared_ptr<Model::TranscribeJob> job, Model::Main& model, Settings& settings,
        TranscriptScreen::Dependencies dependencies, QWidget* parent = nullptr);
    ~TranscriptView() override;

    const std::shared_ptr<Model::TranscribeJob>& job() const { return m_job; }
    TranscriptScreen& screen() const { return *m_screen; }
    TrascriptContentView* content() const { return m_content; }
    // The row of controls above the transcript.
    ToolsView* tools() const { return m_tools; }
    // What the screen puts into the window's tool bar.
    TranscriptToolbar* toolbar() const { return m_toolbar; }
    QStackedWidget* modes() const { return m_modes; }
    // The video pane (none without a player) and its bar.
    Views::VideoPlayerView* videoPane() const { return m_videoPane; }
    ResizableDivider* divider() const { return m_divider; }
    QWidget* videoArea() const { return m_area; }
    // The place a sidebar goes; shown while its flag is on in its mode.
    QWidget* sidebarSlot(Sidebar which) const;
    // Puts `sidebar` into its slot, in the resizable frame whose stored
    // width every sidebar shares (the slot takes both). A sidebar closes by
    // clearing its job flag.
    void setSidebar(Sidebar which, QWidget* sidebar);
    // The frame around the slot's sidebar; none while the slot is empty.
    ResizableSidebar* sidebarFrame(Sidebar which) const;
    QMessageBox* saveInProgressAlert() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followSidebars();
    void followAlert();
    void followPresentation();
    void layoutArea();
    void moveSplit(VideoSplit::Motion motion);

    std::shared_ptr<Model::TranscribeJob> m_job;
    QPointer<Model::Main> m_model;
    QPointer<Settings> m_settings;
    std::unique_ptr<TranscriptScreen> m_screen;
    ToolsView* m_tools;
    TranscriptToolbar* m_toolbar = nullptr;
    MediaPlayerControl* m_player;
    QStackedWidget* m_modes;
    QWidget* m_area;
    Views::VideoPlayerView* m_videoPane = nullptr;
    ResizableDivider* m_divider;
    TrascriptContentView* m_content;
    std::array<QWidget*, 3> m_slots{};
    QPointer<QMessageBox> m_alert;
    QVariantAnimation* m_paneAnimation;
    // The share drawn now and whether the pane is drawn open; they differ
    // from the split's while a collapse or expansion animates.
    double m_shownRatio = VideoSplit::initialRatio;
    bool m_paneShownOpen = true;
};

} // namespace TranscriptView
