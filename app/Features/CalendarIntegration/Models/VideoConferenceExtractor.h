#pragma once

#include <QString>

#include <optional>

namespace CalendarIntegration {

struct CalendarEvent;

// Finds the video-conference link of an event and names its service.
class VideoConferenceExtractor {
public:
    struct Result {
        std::optional<QString> url;
        std::optional<QString> service;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Looks through the event's notes, address and location, in that order.
    static Result extractMeetingInfo(const CalendarEvent& event);
    // The first service, in their fixed order, whose link appears anywhere in
    // `text`; a service earlier in the order wins over an earlier match.
    static Result extractMeetingInfo(const QString& text);
};

} // namespace CalendarIntegration
