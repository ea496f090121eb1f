#pragma once

#include "Features/CalendarIntegration/Models/Meeting.h"
#include "Models/Settings/CalendarIntegration/Settings.h"

#include <QStringList>

#include <functional>

namespace CalendarIntegration {

// What the meeting monitor watches, as the settings stood when it was made.
struct Config {
    bool isEnabled = false;
    // Calendar identifiers; empty means every calendar.
    QStringList selectedCalendars;
    bool requireAttendees = false;
    bool requireMeetingURL = false;
    // Called on the main thread with each meeting that is about to begin.
    std::function<void(const Meeting&)> onMeeting;
};

// A snapshot of `settings` for the meeting monitor.
Config createConfig(const Settings& settings, std::function<void(const Meeting&)> onMeeting);

} // namespace CalendarIntegration
