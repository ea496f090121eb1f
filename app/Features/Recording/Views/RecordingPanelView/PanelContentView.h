#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class MiniAudioLevelView;

namespace Styles {
class StyledButton;
}

namespace MeetingRecording {

class PanelContentController;

// The panel's card content: one row for the recorder's state (the offer,
// the countdown or the running recording) over the offer's progress bar.
// It draws what its controller decides and passes presses on to it.
class PanelContentView : public QWidget {
    Q_OBJECT

public:
    explicit PanelContentView(PanelContentController& controller, QWidget* parent = nullptr);

    PanelContentController& controller() const { return m_controller; }

    // Two lines at most within `width`, the second elided at its end.
    static QString elidedToTwoLines(const QString& text, const QFont& font, int width);

private:
    void rebuildRow();
    void refresh();
    QWidget* promptRow();
    QWidget* countdownRow();
    QWidget* recordingRow();

    PanelContentController& m_controller;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_row;
    QWidget* m_progressBar;
    QPointer<QLabel> m_countdown;
    QPointer<QLabel> m_elapsed;
    QLabel* m_microphoneNotice;
    QPointer<Styles::StyledButton> m_pause;
    QList<QPointer<MiniAudioLevelView>> m_meters;
};

} // namespace MeetingRecording
