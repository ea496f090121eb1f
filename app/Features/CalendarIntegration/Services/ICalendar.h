#pragma once

#include "Features/CalendarIntegration/Models/CalendarEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct icaltimetype;
struct icalcomponent_impl;

namespace CalendarIntegration::ICalendar {

// One iCalendar document as libical read it. Events come out as the
// occurrences that overlap a time range: recurrence rules, extra dates and
// excluded dates expanded, moved occurrences put in place of the ones they
// replace. Times with a zone are read in that zone (the document's own
// definition first, else the system's zone database); floating times and
// dates are the local wall clock. Events without an identifier or a start are
// left out with a log line. libical walks a document with cursors kept
// inside it, so one document is read by one thread at a time.
class Document {
public:
    // Nothing, with `error` set, when `text` holds no calendar.
    static std::optional<Document> parse(const QByteArray& text, QString* error);

    // The calendar's own name (X-WR-CALNAME); empty when it has none.
    QString name() const;
    // Every occurrence overlapping [from, to), in the document's order of
    // events and, within an event, by start. The calendar fields are left
    // for the caller.
    QList<CalendarEvent> occurrences(const QDateTime& from, const QDateTime& to) const;

private:
    explicit Document(std::shared_ptr<icalcomponent_impl> root);

    std::shared_ptr<icalcomponent_impl> m_root;
};

// The event one component's text describes, for an occurrence that a
// calendar server has already expanded: `start` and `end` replace the
// component's own. Nothing, with a log line, when the text holds no event
// with an identifier.
std::optional<CalendarEvent> instance(const QByteArray& componentText, const icaltimetype& start,
    const icaltimetype& end);

// The instant a libical time names; dates and floating times are read as the
// local wall clock.
QDateTime dateTime(const icaltimetype& time);

} // namespace CalendarIntegration::ICalendar
