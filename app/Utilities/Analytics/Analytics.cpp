/*
 * Checks each usage report against a preference and forwards the allowed ones to a list of sinks
 * on the main thread. track and trackError ask sendingAllowed on the calling thread, then post a
 * task that carries its own copies of the sinks and arguments. The process-wide object is built
 * lazily over the list from sinks(), under a file-level mutex; a second mutex in each object
 * guards only its preference.
 */
#include "Utilities/Analytics/Analytics.h"

#include "Utilities/Analytics/AnalyticsBuildSettings.h"
#include "Utilities/Analytics/CrashBreadcrumbSink.h"
#include "Utilities/Analytics/LoggingCrashReportClient.h"
#include "Utilities/Analytics/LoggingUsageAnalyticsClient.h"
#include "Utilities/Analytics/UsageSignalSink.h"

#include "Core/MainThread.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAnalytics, "orvanta.analytics")

namespace {

// Stands in until the settings model provides the stored switch: with no
// answer, nothing is sent.
class SwitchedOff final : public Analytics::PreferenceSource {
public:
    bool sendAnalytics() const override { return false; }
};

std::mutex analyticsMutex;
Analytics* analyticsInstance = nullptr;

} // namespace

Analytics::Analytics(SinkList sinks, std::shared_ptr<const PreferenceSource> preference)
    : m_sinks(std::move(sinks))
    , m_preference(preference ? std::move(preference) : std::make_shared<SwitchedOff>())
{
}

Analytics& Analytics::instance()
{
    std::lock_guard lock(analyticsMutex);
    // Lives until the process ends: reports may still be posted while static
    // objects are torn down.
    if (!analyticsInstance)
        analyticsInstance = new Analytics(sinks(), nullptr);
    return *analyticsInstance;
}

std::unique_ptr<Analytics> Analytics::replaceInstance(std::unique_ptr<Analytics> replacement)
{
    std::lock_guard lock(analyticsMutex);
    // Ownership moves both ways: the raw pointer becomes the returned object, null if none was
    // made yet. After a null replacement the next instance() call builds a default object again.
    std::unique_ptr<Analytics> previous(analyticsInstance);
    analyticsInstance = replacement.release();
    return previous;
}

const Analytics::SinkList& Analytics::sinks()
{
    // The lambda runs once even when several threads arrive together, as the language guarantees
    // for local statics, so the clients are not started twice.
    static const SinkList list = [] {
        auto usage = std::make_shared<LoggingUsageAnalyticsClient>();
        usage->initialize(AnalyticsBuildSettings::appId());

        auto crash = std::make_shared<LoggingCrashReportClient>();
        CrashReportClient::Options options;
        options.dsn = AnalyticsBuildSettings::crashReportDsn();
        options.debug = false;
        options.sendDefaultPii = false;
        crash->start(options);

        return SinkList{std::make_shared<UsageSignalSink>(usage), std::make_shared<CrashBreadcrumbSink>(crash)};
    }();
    return list;
}

void Analytics::setPreferenceSource(std::shared_ptr<const PreferenceSource> preference)
{
    std::lock_guard lock(m_mutex);
    // Null becomes SwitchedOff here as in the constructor, so sendingAllowed can dereference the
    // pointer unchecked.
    m_preference = preference ? std::move(preference) : std::make_shared<SwitchedOff>();
}

bool Analytics::sendingAllowed() const
{
    std::shared_ptr<const PreferenceSource> preference;
    {
        // Only the pointer copy happens under the lock. The copy keeps a source alive that is
        // replaced meanwhile, and a source that calls back into this object does not deadlock.
        std::lock_guard lock(m_mutex);
        preference = m_preference;
    }
    return preference->sendAnalytics();
}

void Analytics::track(const QString& name, const Parameters& parameters)
{
    // No signal is exempt: while the user has not allowed usage data, nothing
    // is sent, not even the launch or the switch's own change.
    if (!sendingAllowed()) {
        qCInfo(lcAnalytics).noquote() << "ANALYTICS: Skipped due to user preference. Event" << name;
        return;
    }
    // Captures copies and not this, so the task still works if the object is replaced and
    // destroyed before it runs. The switch is not asked again when the task runs.
    Core::postToMain([sinks = m_sinks, name, parameters] {
        for (const auto& sink : sinks)
            sink->track(name, parameters);
    });
}

void Analytics::trackError(const QString& id, const QString& message, const Parameters& parameters)
{
    if (!sendingAllowed())
        return;
    Core::postToMain([sinks = m_sinks, id, message, parameters] {
        for (const auto& sink : sinks)
            sink->trackError(id, message, parameters);
    });
}
