/*
 * Copies the present preferences and the callback into one plain value, so a change to the
 * settings afterwards does not reach a Config already made.
 */
#include "Features/CalendarIntegration/Models/Config.h"

namespace CalendarIntegration {

Config createConfig(const Settings& settings, std::function<void(const Meeting&)> onMeeting)
{
    Config config;
    config.isEnabled = settings.isEnabled();
    config.selectedCalendars = settings.selectedCalendars();
    config.requireAttendees = settings.requireAttendees();
    config.requireMeetingURL = settings.requireMeetingURL();
    config.onMeeting = std::move(onMeeting);
    return config;
}

} // namespace CalendarIntegration
