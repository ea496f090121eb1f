#pragma once

#include "Features/CalendarIntegration/Models/Meeting.h"

#include <QObject>

#include <optional>

class Settings;

namespace Recording {
class Manager;
class Screen;
} // namespace Recording

namespace MeetingRecording {

// The owner of the floating meeting panel, as the application shell drives
// it. The recording-panel feature implements it; until then the shell runs
// without one. Main thread only.
class PanelManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isVisible() const = 0;
    // Shows the panel unless it is up already or the recorder is busy.
    virtual void showPanel(Recording::Screen& model, Recording::Manager& recordingManager, Settings& settings,
        std::optional<CalendarIntegration::Meeting> meetingContext, double progressDuration)
        = 0;
    // Orders an existing panel to the front or out; makes none.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void dismiss() = 0;

Q_SIGNALS:
    void isVisibleChanged();
};

} // namespace MeetingRecording
