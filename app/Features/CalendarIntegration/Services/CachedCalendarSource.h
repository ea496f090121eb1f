#pragma once

#include "Features/CalendarIntegration/Services/CalendarSource.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace CalendarIntegration {

// A source whose occurrences are read at most once per `interval` of the
// requested range's start: a read covers the range plus that interval, and
// later requests inside it are answered from what was read.
class CachedCalendarSource final : public CalendarSource {
public:
    CachedCalendarSource(std::shared_ptr<CalendarSource> source, std::chrono::seconds interval);

    Access access() override { return m_source->access(); }
    QList<CalendarInfo> calendars() override { return m_source->calendars(); }
    QList<Meeting> occurrences(const QDateTime& from, const QDateTime& to) override;

private:
    std::shared_ptr<CalendarSource> m_source;
    std::chrono::seconds m_interval;
    std::mutex m_mutex;
    QDateTime m_readFrom;
    QDateTime m_readTo;
    QList<Meeting> m_read;
};

} // namespace CalendarIntegration
