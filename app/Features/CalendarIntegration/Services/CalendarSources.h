#pragma once

#include "Features/CalendarIntegration/Services/CalendarSource.h"

#include <memory>
#include <vector>

namespace CalendarIntegration {

// Several sources read as one, in their order. Any readable source makes the
// whole readable; sources with nothing to read are passed over.
class CalendarSources final : public CalendarSource {
public:
    explicit CalendarSources(std::vector<std::shared_ptr<CalendarSource>> sources);

    Access access() override;
    QList<CalendarInfo> calendars() override;
    QList<Meeting> occurrences(const QDateTime& from, const QDateTime& to) override;

private:
    std::vector<std::shared_ptr<CalendarSource>> m_sources;
};

} // namespace CalendarIntegration
