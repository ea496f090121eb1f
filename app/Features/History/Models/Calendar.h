#pragma once

#include "Models/TrascribeJob/Clock.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <optional>

namespace History {

// Where the history reads "now", the time zone its days and months are
// counted in and the locale its names come from. The default follows the
// system at each call; tests fix all three.
class Calendar {
public:
    Calendar() = default;
    Calendar(::Model::Clock clock, QTimeZone zone)
        : m_clock(std::move(clock))
        , m_zone(std::move(zone))
    {
    }

    QDateTime now() const { return local(m_clock.now()); }
    QLocale locale() const { return m_clock.locale(); }
    // `date` as the calendar's zone shows it.
    QDateTime local(const QDateTime& date) const
    {
        return m_zone ? date.toTimeZone(*m_zone) : date.toLocalTime();
    }

private:
    ::Model::Clock m_clock;
    std::optional<QTimeZone> m_zone;
};

} // namespace History
