#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// iCalendar text for the tests: lines joined with the format's line breaks.
namespace CalendarText {

inline QByteArray lines(const QStringList& lines)
{
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// A calendar holding `body` (events, zones, calendar properties).
inline QByteArray calendar(const QStringList& body)
{
    QStringList all {QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
        QStringLiteral("PRODID:-//Orvanta//Tests//EN")};
    all += body;
    all += QStringLiteral("END:VCALENDAR");
    return lines(all);
}

// One event with `properties` between its begin and end.
inline QStringList event(const QStringList& properties)
{
    return QStringList {QStringLiteral("BEGIN:VEVENT")} + properties + QStringList {QStringLiteral("END:VEVENT")};
}

} // namespace CalendarText
