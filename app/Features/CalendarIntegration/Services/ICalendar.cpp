/*
 * Reads iCalendar text through libical and produces calendar events with concrete start and end
 * times. A Document keeps the parsed tree, and its occurrences are found in two passes: the first
 * notes which starts are replaced by overrides, the second describes each event, expands its
 * recurrence through a callback and keeps what overlaps the range. A separate entry point handles
 * a single component whose times the caller already has. Both ways share the same field reading
 * and time conversion, in which floating times become local wall-clock times.
 */
#include "Features/CalendarIntegration/Services/ICalendar.h"

#include <libical/ical.h>

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcICalendar, "CalendarSources")

namespace CalendarIntegration::ICalendar {

namespace {

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// The property's value with the format's escapes undone; nothing when the
// event does not carry it.
std::optional<QString> propertyText(
    icalcomponent* event, icalproperty_kind kind, const char* (*value)(const icalproperty*))
{
    // Only the first property of the kind counts. One that is present without text gives an empty
    // string, which callers can tell from an absent one.
    icalproperty* property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return std::nullopt;
    return text(value(property));
}

// A date or time property read in its zone: the document's own definition
// first, then libical's zone database.
std::optional<icaltimetype> timeProperty(icalcomponent* event, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return std::nullopt;
    const icaltimetype time = icalproperty_get_datetime_with_component(property, event);
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return std::nullopt;
    return time;
}

// True for dates and for times with neither UTC nor a zone: they name a reading of the clock, not
// an instant, and must not be shifted between zones.
bool isFloating(const icaltimetype& time)
{
    return time.is_date || (!time.zone && !icaltime_is_utc(time));
}

QDateTime wallClock(const icaltimetype& time)
{
    return QDateTime(QDate(time.year, time.month, time.day),
        time.is_date ? QTime(0, 0) : QTime(time.hour, time.minute, time.second), Qt::LocalTime);
}

// A libical span counts floating times and dates as if they were UTC.
QDateTime spanTime(time_t seconds, bool floating)
{
    if (!floating)
        return QDateTime::fromSecsSinceEpoch(seconds);
    // The clock reading is taken out in UTC and relabelled as local: 32400 seconds reads 09:00 in
    // UTC and becomes 09:00 local time, whatever the local offset.
    const QDateTime asUtc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return QDateTime(asUtc.date(), asUtc.time(), Qt::LocalTime);
}

icaltimetype utcTime(const QDateTime& time)
{
    return icaltime_from_timet_with_zone(time.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
}

bool isCancelled(icalcomponent* event)
{
    return icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
}

// libical drops a property without a value and leaves an error note in its
// place; an empty title is still a title the user wrote.
bool hasEmptyProperty(icalcomponent* event, const char* name)
{
    // The test rests on the wording of libical's note; under any other wording an empty title
    // would count as absent.
    const QString note = QStringLiteral("No value for %1 property").arg(QLatin1String(name));
    for (icalproperty* error = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY); error;
         error = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
        if (text(icalproperty_get_xlicerror(error)).startsWith(note))
            return true;
    }
    return false;
}

// The fields every occurrence of `event` shares; times are the caller's.
CalendarEvent describe(icalcomponent* event, const QString& uid)
{
    CalendarEvent described;
    described.uid = uid;
    described.title = propertyText(event, ICAL_SUMMARY_PROPERTY, icalproperty_get_summary);
    // An empty title rather than none keeps Meeting::fromEvent from putting its placeholder there.
    if (!described.title && hasEmptyProperty(event, "SUMMARY"))
        described.title = QString();
    for (icalproperty* attendee = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); attendee;
         attendee = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        // The list is made at the first attendee, so an event without attendees keeps it absent
        // instead of empty.
        if (!described.participants)
            described.participants.emplace();
        CalendarEvent::Participant participant;
        if (icalparameter* name = icalproperty_get_first_parameter(attendee, ICAL_CN_PARAMETER))
            participant.name = text(icalparameter_get_cn(name));
        participant.address = text(icalproperty_get_attendee(attendee));
        described.participants->append(participant);
    }
    described.notes = propertyText(event, ICAL_DESCRIPTION_PROPERTY, icalproperty_get_description);
    described.url = propertyText(event, ICAL_URL_PROPERTY, icalproperty_get_url);
    described.location = propertyText(event, ICAL_LOCATION_PROPERTY, icalproperty_get_location);
    return described;
}

// The identifier of an event that can become meetings; nothing, with a log
// line, for one that cannot.
std::optional<QString> usableUid(icalcomponent* event)
{
    const QString uid = text(icalcomponent_get_uid(event));
    if (uid.isEmpty()) {
        qCWarning(lcICalendar, "Skipped an event without an identifier");
        return std::nullopt;
    }
    // Document::occurrences relies on this check when it dereferences the start without a test of
    // its own.
    if (!timeProperty(event, ICAL_DTSTART_PROPERTY)) {
        qCWarning(lcICalendar, "Skipped the event %s: it has no start", qUtf8Printable(uid));
        return std::nullopt;
    }
    return uid;
}

// The range is half open. For 10:00 to 11:00, an event from 09:00 to 10:00 is out, one without
// length at 10:00 is in, and one starting at 11:00 is out.
bool overlaps(const CalendarEvent& event, const QDateTime& from, const QDateTime& to)
{
    if (event.start >= to)
        return false;
    return event.end > from || event.start >= from;
}

// What collectOccurrence needs for one event, handed through libical's untyped callback argument.
struct Expansion {
    CalendarEvent shared;
    bool floating = false;
    // libical ends a span of dates at the last second of its last day; the
    // event's own length is kept instead, in days for dates.
    qint64 lengthSeconds = 0;
    qint64 lengthDays = 0;
    // Starts to leave out because an override, moved or cancelled, stands for them.
    QList<QDateTime> replaced;
    // Not owned; the list must outlive the expansion.
    QList<CalendarEvent>* out = nullptr;
};

void collectOccurrence(icalcomponent*, icaltime_span* span, void* data)
{
    auto* expansion = static_cast<Expansion*>(data);
    CalendarEvent occurrence = expansion->shared;
    occurrence.start = spanTime(span->start, expansion->floating);
    // Days are added on the calendar, so an all-day occurrence still ends at midnight when a clock
    // change makes a day 23 or 25 hours long.
    occurrence.end = occurrence.isAllDay ? occurrence.start.addDays(expansion->lengthDays)
                                         : occurrence.start.addSecs(expansion->lengthSeconds);
    // QDateTime compares instants, so an override matches even when its recurrence id is written
    // in another zone than the series.
    if (expansion->replaced.contains(occurrence.start))
        return;
    expansion->out->append(std::move(occurrence));
}

} // namespace

// A null time gives an invalid QDateTime, a floating one the local wall clock, and the rest the
// instant they name.
QDateTime dateTime(const icaltimetype& time)
{
    if (icaltime_is_null_time(time))
        return {};
    if (isFloating(time))
        return wallClock(time);
    // The zone is set if the time is not UTC, since a time with neither was handled above.
    const icaltimezone* zone = icaltime_is_utc(time) ? icaltimezone_get_utc_timezone() : time.zone;
    return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(time, zone));
}

Document::Document(std::shared_ptr<icalcomponent_impl> root)
    : m_root(std::move(root))
{
}

std::optional<Document> Document::parse(const QByteArray& text, QString* error)
{
    // The root owns the whole tree. A shared_ptr runs its deleter even when made from a null
    // pointer, hence the test.
    std::shared_ptr<icalcomponent> root(icalparser_parse_string(text.constData()), [](icalcomponent* component) {
        if (component)
            icalcomponent_free(component);
    });
    // A bare event is refused here, though instance() accepts one.
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
        if (error)
            *error = QStringLiteral("it holds no iCalendar data");
        return std::nullopt;
    }
    return Document(std::move(root));
}

QString Document::name() const
{
    for (icalproperty* property = icalcomponent_get_first_property(m_root.get(), ICAL_X_PROPERTY); property;
         property = icalcomponent_get_next_property(m_root.get(), ICAL_X_PROPERTY)) {
        // libical files all X- properties under one kind, so this one is told apart by its name.
        if (qstrcmp(icalproperty_get_x_name(property), "X-WR-CALNAME") == 0)
            return text(icalproperty_get_x(property)).trimmed();
    }
    return {};
}

QList<CalendarEvent> Document::occurrences(const QDateTime& from, const QDateTime& to) const
{
    icalcomponent* root = m_root.get();
    // libical keeps its walking position inside the component, so the events are gathered before
    // other calls work on the tree. That position moves even in this const method, and copies of a
    // Document share the tree, so only one thread may read it at a time.
    QList<icalcomponent*> events;
    for (icalcomponent* event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        events.append(event);

    // Moved or cancelled occurrences, by the event they belong to: the
    // recurrence expands around them.
    QHash<QString, QList<QDateTime>> replaced;
    QList<CalendarEvent> found;
    // This pass must finish before any series is expanded, as an override may stand before or
    // after its series in the file.
    for (icalcomponent* event : std::as_const(events)) {
        const std::optional<icaltimetype> recurrenceId = timeProperty(event, ICAL_RECURRENCEID_PROPERTY);
        if (!recurrenceId)
            continue;
        // An override without a usable start replaces nothing, so the series keeps its original
        // occurrence.
        const std::optional<QString> uid = usableUid(event);
        if (!uid)
            continue;
        replaced[*uid].append(dateTime(*recurrenceId));
    }

    for (icalcomponent* event : std::as_const(events)) {
        const std::optional<QString> uid = usableUid(event);
        if (!uid)
            continue;
        const icaltimetype start = *timeProperty(event, ICAL_DTSTART_PROPERTY);
        const bool isOverride = timeProperty(event, ICAL_RECURRENCEID_PROPERTY).has_value();
        QList<CalendarEvent> occurrences;
        Expansion expansion;
        expansion.shared = describe(event, *uid);
        expansion.shared.isAllDay = start.is_date;
        expansion.floating = isFloating(start);
        expansion.out = &occurrences;
        if (isOverride) {
            // The first pass already took the original start out of the series, so skipping the
            // override removes the occurrence altogether.
            if (isCancelled(event))
                continue;
            CalendarEvent occurrence = expansion.shared;
            occurrence.start = dateTime(start);
            occurrence.end = dateTime(icalcomponent_get_dtend(event));
            // A missing or earlier end makes an occurrence without length, which overlaps() still
            // keeps when it starts inside the range.
            if (!occurrence.end.isValid() || occurrence.end < occurrence.start)
                occurrence.end = occurrence.start;
            occurrences.append(occurrence);
        } else {
            expansion.replaced = replaced.value(*uid);
            const icaltimetype end = icalcomponent_get_dtend(event);
            if (!icaltime_is_null_time(end)) {
                // An event of dates from 1 May to 3 May has a length of 2 days, so its repeat on 8
                // May ends on 10 May. An end before the start counts as no length, as does a
                // missing one.
                expansion.lengthSeconds = std::max<qint64>(0, dateTime(start).secsTo(dateTime(end)));
                expansion.lengthDays = std::max<qint64>(0, dateTime(start).date().daysTo(dateTime(end).date()));
            }
            // libical compares its limits with floating times as if they were
            // UTC, and only sees occurrences that start inside them: the
            // limits are widened here and the exact range applied below.
            constexpr qint64 day = 86400;
            // For a two-hour event the search begins 7200 + 86400 seconds, or 26 hours, before
            // `from`: the length catches occurrences already running, the day covers the local
            // offset from UTC. An event that does not repeat comes through here too, as a single
            // span.
            icalcomponent_foreach_recurrence(event, utcTime(from.addSecs(-expansion.lengthSeconds - day)),
                utcTime(to.addSecs(day)), collectOccurrence, &expansion);
        }
        // Overrides pass the same test, so one moved out of the range is dropped and one moved
        // into it is found.
        for (CalendarEvent& occurrence : occurrences) {
            if (overlaps(occurrence, from, to))
                found.append(std::move(occurrence));
        }
    }
    return found;
}

// Start and end come from the caller; the component's own times are not read. The calendar's title
// and identifier are left for the caller to fill in.
std::optional<CalendarEvent> instance(const QByteArray& componentText, const icaltimetype& start,
    const icaltimetype& end)
{
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> parsed(
        icalparser_parse_string(componentText.constData()), icalcomponent_free);
    if (!parsed)
        return std::nullopt;
    icalcomponent* event = parsed.get();
    // The text may hold the event itself or a component around it. Either way the pointer belongs
    // to the parsed tree and is not freed separately.
    if (icalcomponent_isa(event) != ICAL_VEVENT_COMPONENT)
        event = icalcomponent_get_first_component(event, ICAL_VEVENT_COMPONENT);
    if (!event)
        return std::nullopt;
    const QString uid = text(icalcomponent_get_uid(event));
    if (uid.isEmpty() || icaltime_is_null_time(start)) {
        qCWarning(lcICalendar, "Skipped an event without an identifier or a start");
        return std::nullopt;
    }
    // The fields are copied into Qt strings, so the result outlives the parsed tree.
    CalendarEvent occurrence = describe(event, uid);
    occurrence.isAllDay = start.is_date;
    occurrence.start = dateTime(start);
    occurrence.end = icaltime_is_null_time(end) ? occurrence.start : dateTime(end);
    return occurrence;
}

} // namespace CalendarIntegration::ICalendar
