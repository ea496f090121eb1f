#pragma once

#include "Utilities/Analytics/Sink.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

// The one door through which the application reports usage. Each report is
// checked against the user's usage-data switch and, when allowed, handed to
// every sink on the main thread, in list order; the caller never waits.
class Analytics final : public Sink {
public:
    // Where the usage-data switch ("general.send.analytics") is read from.
    class PreferenceSource {
    public:
        virtual ~PreferenceSource() = default;
        virtual bool sendAnalytics() const = 0;
    };

    using SinkList = std::vector<std::shared_ptr<Sink>>;

    // Reports go to `sinks`, in order, while `preference` allows them.
    Analytics(SinkList sinks, std::shared_ptr<const PreferenceSource> preference);

    // The shared instance, made on first use over `sinks()`. Until the
    // application sets the settings-backed switch, the switch reads as off.
    static Analytics& instance();

    // Puts `replacement` in place of the shared instance and hands back the
    // previous one. For tests, while nothing else reports.
    static std::unique_ptr<Analytics> replaceInstance(std::unique_ptr<Analytics> replacement);

    // The usage-analytics and crash-report sinks; their clients are started
    // when the list is first made.
    static const SinkList& sinks();

    void setPreferenceSource(std::shared_ptr<const PreferenceSource> preference);

    // Callable from any thread; returns at once.
    void track(const QString& name, const Parameters& parameters = {}) override;
    void trackError(const QString& id, const QString& message, const Parameters& parameters = {}) override;

private:
    bool sendingAllowed() const;

    const SinkList m_sinks;
    mutable std::mutex m_mutex;
    std::shared_ptr<const PreferenceSource> m_preference;
};
