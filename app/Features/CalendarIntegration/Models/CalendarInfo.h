#pragma once

#include <QString>

namespace CalendarIntegration {

// One calendar as the settings list it.
struct CalendarInfo {
    QString id;
    QString title;
    // "#RRGGBB"; "#007AFF" when the calendar has no colour of its own.
    QString color;
    bool isSubscribed = false;
    bool allowsContentModifications = false;

    static QString defaultColor() { return QStringLiteral("#007AFF"); }

    friend bool operator==(const CalendarInfo&, const CalendarInfo&) = default;
};

} // namespace CalendarIntegration
