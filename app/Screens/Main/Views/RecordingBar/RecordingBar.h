#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace MeetingRecording {
class PanelManager;
}
namespace Model {
class Main;
}
namespace Recording {
class Manager;
}

namespace Views {

// The running recording's controls at the top of the main window, for when
// the floating panel does not show them (a Wayland session, or a panel put
// away): the recording's time, Pause or Resume, and Stop, which keeps the
// recording as a job as the menu's Stop Recording does. Shown only while a
// recording runs, the panel is off screen and the recording sheet is
// closed; it only shows the recorder's values and hands it the presses.
class RecordingBar : public QWidget {
    Q_OBJECT

public:
    RecordingBar(Model::Main& model, MeetingRecording::PanelManager* panels, std::function<void()> stop,
        QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void follow();

    Model::Main& m_model;
    QPointer<Recording::Manager> m_recorder;
    QPointer<MeetingRecording::PanelManager> m_panels;
    std::function<void()> m_stop;
    QLabel* m_time;
    QPushButton* m_pause;
    QPushButton* m_stopButton;
};

} // namespace Views
