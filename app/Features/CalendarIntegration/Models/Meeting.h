#pragma once

#include <QString>

#include <optional>

namespace CalendarIntegration {

// An upcoming calendar event attached to a recording.
struct Meeting {
    QString title;
    std::optional<QString> meetingURL;
    std::optional<QString> meetingService;
};

} // namespace CalendarIntegration
