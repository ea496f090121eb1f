#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace CalendarIntegration {

// One occurrence of a calendar event as a calendar source read it, before it
// becomes a meeting: the fields a meeting is made from, each absent when the
// event does not carry it.
struct CalendarEvent {
    struct Participant {
        QString name; // the common name; empty when the event gives none
        QString address; // the participant's address as written, "mailto:" included
    };

    QString uid;
    std::optional<QString> title;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    // Absent when the event has no participant list at all.
    std::optional<QList<Participant>> participants;
    std::optional<QString> notes;
    std::optional<QString> url;
    std::optional<QString> location;
    QString calendarTitle;
    QString calendarIdentifier;
};

} // namespace CalendarIntegration
