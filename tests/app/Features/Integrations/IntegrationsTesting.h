#pragma once

#include "Models/Settings/Integrations/Domain.h"
#include "Store/Model/StoredJob.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"
#include "TestSupport/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <future>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <thread>
#include <vector>

namespace IntegrationsTesting {

// Runs `work` on a worker while the test's thread, where the loopback
// server answers, pumps its events; answers what `work` answered or
// rethrows what it threw.
template <typename F> auto onWorker(F work)
{
    auto result = std::async(std::launch::async, std::move(work));
    TestSupport::waitUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(60));
    return result.get();
}

// The `IntegrationError` that `work` throws on a worker; fails the test when
// it throws none.
template <typename F> Integrations::IntegrationError errorOf(F work)
{
    try {
        onWorker([&] {
            work();
            return 0;
        });
    } catch (const Integrations::IntegrationError& error) {
        return error;
    }
    ADD_FAILURE() << "no integration error was thrown";
    return Integrations::IntegrationError::requestFailed(QStringLiteral("(none)"));
}

// The pauses the sender asked for, none of them really waited; a stop may be
// requested at the first.
struct RecordedWaits {
    std::mutex lock;
    std::vector<std::chrono::milliseconds> waits;
    std::stop_source* stopAtFirst = nullptr;

    auto waiter()
    {
        return [this](std::chrono::milliseconds duration, std::stop_token stop) {
            std::lock_guard guard(lock);
            waits.push_back(duration);
            if (stopAtFirst)
                stopAtFirst->request_stop();
            return !stop.stop_requested();
        };
    }
};

// The local time zone of dates in titles, for one test.
class LocalZone {
public:
    explicit LocalZone(const char* zone)
        : m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        qputenv("TZ", m_previous);
        tzset();
    }

private:
    QByteArray m_previous;
};

inline QJsonObject jsonOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

inline Store::StoredSegment storedSegment(const QString& id, qint64 start, qint64 end, const QString& content,
    std::optional<QUuid> tag = std::nullopt, std::optional<QString> label = std::nullopt,
    std::optional<QString> comment = std::nullopt)
{
    Store::StoredSegment segment;
    segment.id = id;
    segment.start = start;
    segment.end = end;
    segment.content = content;
    segment.tag = tag;
    segment.label = label;
    segment.comment = comment;
    return segment;
}

} // namespace IntegrationsTesting
