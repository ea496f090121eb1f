#pragma once

#include "Features/CalendarIntegration/Services/CalendarSource.h"

#include <memory>
#include <mutex>

namespace CalendarIntegration {

// The desktop's calendar server (Evolution Data Server): every enabled
// calendar except the one made from the address book's birthdays, with the
// server expanding recurrences and time zones. Calls block on the server, so
// they are made off the main thread; the client library's own callbacks run
// in a context of this object's, never in the main thread's.
class EdsCalendarSource final : public CalendarSource {
public:
    EdsCalendarSource();
    ~EdsCalendarSource() override;

    // Readable when the server's source registry runs or can be started on
    // the session bus; absent otherwise.
    Access access() override;
    QList<CalendarInfo> calendars() override;
    QList<Meeting> occurrences(const QDateTime& from, const QDateTime& to) override;

private:
    struct Server;

    std::mutex m_mutex;
    std::unique_ptr<Server> m_server;
};

} // namespace CalendarIntegration
