#pragma once

#include "Screens/Transcript/Models/PlayerBar.h"

#include "Views/Styles/PlatformColors.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QMenu;

namespace SettingsSections {
class Transcript;
}

namespace TranscriptView {

class PlayerControl;
class PlayerProgressView;

// The floating bar of playback controls over the transcript: back 15 s,
// play/pause (also Space, window-wide, unless a text input has the focus),
// forward 30 s, next speaker, the timeline with the elapsed and remaining
// time, volume with its popover and the speed button with its menu. A drag
// on the timeline shows the text at the dragged position in a bubble above
// the bar; a player error covers the bar with a layer that takes its clicks.
class PlayerView : public QWidget {
    Q_OBJECT

public:
    // Light F5F5F5, dark 363636: the bar and the volume popover.
    static const Styles::DynamicColorShapeStyle playerBackground;

    PlayerView(PlayerControl* player, Model::TranscriptPtr transcript,
        QPointer<SettingsSections::Transcript> settings, QWidget* parent = nullptr);
    ~PlayerView() override;

    PlayerBar& model() const { return *m_bar; }
    void setHoveredSegment(Model::VisibleSegmentPtr segment);

    QAbstractButton* backwardButton() const { return m_backward; }
    QAbstractButton* playButton() const { return m_play; }
    QAbstractButton* forwardButton() const { return m_forward; }
    QAbstractButton* nextSpeakerButton() const { return m_nextSpeaker; }
    PlayerProgressView* progressView() const { return m_progress; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    QLabel* remainingLabel() const { return m_remaining; }
    // The sound output's notice, shown while there is one.
    QLabel* noticeLabel() const { return m_notice; }
    QAbstractButton* volumeButton() const { return m_volume; }
    QAbstractButton* speedButton() const { return m_speed; }
    // The popover of the volume button, while it is shown.
    QWidget* volumePopover() const { return m_volumePopover; }
    // The layer over the bar while the player has an error.
    QWidget* errorLayer() const { return m_errorLayer; }
    // The bubble above the bar: the dragged position's text or the error.
    QLabel* bubble() const { return m_bubble; }
    // The speed menu as a secondary click opens it.
    void fillSpeedMenu(QMenu& menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ErrorLayer;
    void refresh();
    void refreshBubble();
    void toggleVolumePopover();
    void setErrorTooltipShown(bool shown);
    bool takesSpace(QObject* watched, QEvent* event) const;

    std::unique_ptr<PlayerBar> m_bar;
    QAbstractButton* m_backward;
    QAbstractButton* m_play;
    QAbstractButton* m_forward;
    QAbstractButton* m_nextSpeaker;
    PlayerProgressView* m_progress;
    QLabel* m_elapsed;
    QLabel* m_remaining;
    QLabel* m_notice;
    QAbstractButton* m_volume;
    QAbstractButton* m_speed;
    QPointer<QWidget> m_volumePopover;
    QWidget* m_errorLayer;
    QPointer<QLabel> m_bubble;
    bool m_showErrorTooltip = false;
    bool m_filtering = false;
    bool m_tookSpace = false;
};

} // namespace TranscriptView
