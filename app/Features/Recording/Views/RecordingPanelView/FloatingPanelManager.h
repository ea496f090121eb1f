#pragma once

#include "Features/Recording/Models/PanelManager.h"
#include "Features/Recording/PanelContentController.h"

#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

namespace MeetingRecording {

class PanelContentView;
class RecordingPanel;

// Shows the floating meeting panel at the top right of the screen, fits it
// to its content while keeping that corner, and takes it down again. Each
// showing builds a new panel with its own controller. Main thread.
class FloatingPanelManager final : public PanelManager {
    Q_OBJECT

public:
    // What each new panel's controller gets besides its model, recorder and
    // settings; empty members take the application's own.
    struct Parts {
        std::function<std::unique_ptr<PanelContentController::Timer>()> makeTimer;
        std::shared_ptr<PanelContentController::DeleteAsker> deleteAsker;
        std::function<void(const QString& title, const QString& body)> notify;
    };

    explicit FloatingPanelManager(QObject* parent = nullptr);
    explicit FloatingPanelManager(Parts parts, QObject* parent = nullptr);
    ~FloatingPanelManager() override;

    bool isVisible() const override { return m_isVisible; }
    void showPanel(Recording::Screen& model, Recording::Manager& recordingManager, Settings& settings,
        std::optional<CalendarIntegration::Meeting> meetingContext, double progressDuration) override;
    void orderFront() override;
    void orderOut() override;
    void dismiss() override;

    // Fits the panel to a content of `size`, keeping its top-right corner;
    // a size of zero or the one applied last changes nothing.
    void checkAndResizePanel(const QSize& size);

    // The window on screen, if any.
    QWidget* panel() const;
    PanelContentController* controller() const { return m_controller.get(); }

private:
    void placeFirst();
    QSize contentSize() const;

    Parts m_parts;
    bool m_isVisible = false;
    std::unique_ptr<PanelContentController> m_controller;
    std::unique_ptr<RecordingPanel> m_panel;
    QPointer<PanelContentView> m_content;
    QSize m_lastSize;
    // Said once that this desktop cannot float the panel.
    bool m_toldNoPanel = false;
};

} // namespace MeetingRecording
