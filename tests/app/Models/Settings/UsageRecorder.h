#pragma once

#include "Utilities/Analytics/Analytics.h"

#include "Core/MainThread.h"
#include "TestSupport/WaitUntil.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <ostream>

// One usage signal as the analytics facility delivered it.
struct UsageReport {
    QString name;
    QMap<QString, QString> parameters;

    friend bool operator==(const UsageReport&, const UsageReport&) = default;
    friend void PrintTo(const UsageReport& report, std::ostream* out)
    {
        *out << report.name.toStdString() << " {";
        for (auto it = report.parameters.cbegin(); it != report.parameters.cend(); ++it)
            *out << ' ' << it.key().toStdString() << '=' << it.value().toStdString();
        *out << " }";
    }
};

inline QStringList reportNames(const QList<UsageReport>& reports)
{
    QStringList found;
    for (const UsageReport& report : reports)
        found << report.name;
    return found;
}

// Puts an analytics facility with the switch on and a recording sink in
// place of the shared one for its lifetime.
class UsageRecorder {
public:
    UsageRecorder()
        : m_sink(std::make_shared<Recording>())
    {
        m_previous = Analytics::replaceInstance(
            std::make_unique<Analytics>(Analytics::SinkList{m_sink}, std::make_shared<AlwaysOn>()));
    }
    ~UsageRecorder() { Analytics::replaceInstance(std::move(m_previous)); }

    UsageRecorder(const UsageRecorder&) = delete;
    UsageRecorder& operator=(const UsageRecorder&) = delete;

    // Every report sent so far, once the main thread has delivered them.
    QList<UsageReport> reports() const
    {
        bool flushed = false;
        Core::postToMain([&] { flushed = true; });
        TestSupport::waitUntil([&] { return flushed; });
        std::lock_guard lock(m_sink->mutex);
        return m_sink->reports;
    }

    // The names of the reports sent so far, in order.
    QStringList names() const
    {
        QStringList names;
        for (const UsageReport& report : reports())
            names.append(report.name);
        return names;
    }

    // Every error report sent so far, as {id, {"message": message, ...}}.
    QList<UsageReport> errorReports() const
    {
        reports();
        std::lock_guard lock(m_sink->mutex);
        return m_sink->errors;
    }

    void clear()
    {
        reports();
        std::lock_guard lock(m_sink->mutex);
        m_sink->reports.clear();
    }

private:
    struct AlwaysOn final : Analytics::PreferenceSource {
        bool sendAnalytics() const override { return true; }
    };
    struct Recording final : Sink {
        void track(const QString& name, const Parameters& parameters) override
        {
            std::lock_guard lock(mutex);
            reports.append({name, parameters});
        }
        void trackError(const QString& id, const QString& message, const Parameters& parameters) override
        {
            std::lock_guard lock(mutex);
            Parameters all = parameters;
            all.insert(QStringLiteral("message"), message);
            errors.append({id, all});
        }
        std::mutex mutex;
        QList<UsageReport> reports;
        QList<UsageReport> errors;
    };

    std::shared_ptr<Recording> m_sink;
    std::unique_ptr<Analytics> m_previous;
};
