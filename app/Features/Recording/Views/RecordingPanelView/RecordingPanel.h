#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace MeetingRecording {

// The floating card window: frameless, above other windows, never taking
// the keyboard focus or activating the application, on every workspace and
// out of task lists. The user moves it by its background.
class RecordingPanel : public QWidget {
    Q_OBJECT

public:
    explicit RecordingPanel(QWidget* content);

    static constexpr int cornerRadius = 12;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void markStickyOnX11();

    // Where the pointer took the window when the desktop cannot move it.
    std::optional<QPoint> m_dragOffset;
};

} // namespace MeetingRecording
