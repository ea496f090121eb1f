#pragma once

#include "Features/CalendarIntegration/Models/Config.h"
#include "Features/CalendarIntegration/Models/Meeting.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Settings;

namespace Recording {
class Screen;
}

namespace MeetingRecording {
class PanelManager;
}

namespace CalendarIntegration {

class CalendarSource;
class PermissionService;

// The monitor's timers: the repeating one behind the checks, and the
// deadline of a check. Tests run a fake by hand.
class MonitorTimer {
public:
    virtual ~MonitorTimer() = default;
    virtual void start(std::chrono::milliseconds period, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    // Runs `expired` once after `delay`, unless this timer is gone by then.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> expired) = 0;
};

// The meeting monitor behind the calendar prompts. While calendar
// integration is on, it reads the next 24 hours of the chosen calendars
// every 5 seconds and hands each meeting that is at most 10 seconds from its
// start to the configuration's callback, once per occurrence. Reading runs on
// a worker of its own, one read at a time; everything else, the callback
// included, on the main thread. The application makes one and sets it up last
// of its services.
class Service : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::seconds period {5};
    static constexpr std::chrono::seconds window {24 * 3600};
    static constexpr double offerSeconds = 10.0;
    // A check that has had no answer by then fails; the next tick tries again.
    static constexpr std::chrono::seconds checkTimeout {10};
    // The desktop's calendar server is asked again at most this often.
    static constexpr std::chrono::seconds serverReadInterval {60};

    // `desktop` is the desktop's calendar server, or null where there is
    // none; it is read again at most every `serverReadInterval`. The timer
    // and the clock default to real ones.
    explicit Service(std::shared_ptr<CalendarSource> desktop, std::unique_ptr<MonitorTimer> timer = nullptr,
        Clock clock = nullptr, QObject* parent = nullptr);
    ~Service() override;

    // Follows the calendar settings from now on: every change of the
    // calendar section (or of the section itself) evaluates it again.
    void setup(Recording::Screen& model, ::Settings& settings, MeetingRecording::PanelManager& panels);

    // Starts when `config` is enabled and calendars can be read; when it
    // runs already, goes on with `config` from a check made at once.
    void startMonitoring(const Config& config);
    // Starts one check unless one is still running.
    void checkForUpcomingMeetings(const Config& config);
    void stopMonitoring();

    bool isMonitoring() const { return m_isMonitoring; }
    const QList<Meeting>& upcomingMeetings() const { return m_upcomingMeetings; }
    // The message of the latest failed start or check.
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::optional<QDateTime>& lastCheckTime() const { return m_lastCheckTime; }
    // The monitor's own access state; made by the first set-up.
    PermissionService* permissionService() const { return m_permissionService.get(); }

    // The key an occurrence is offered under: one occurrence of a recurring
    // meeting is not another.
    static QString notificationKey(const Meeting& meeting);
    bool wasNotified(const Meeting& meeting) const { return m_notifiedEvents.contains(notificationKey(meeting)); }

Q_SIGNALS:
    // A check ended, with meetings or with a failure.
    void checkFinished();

private:
    struct Answer {
        QList<Meeting> meetings;
        std::optional<QString> failure;
    };

    void reevaluate();
    void promptFor(const Meeting& meeting);
    void startTimer(const Config& config);
    void finishCheck(quint64 generation, const Answer& answer, const Config& config);
    void failCheck(const QString& message);
    QList<Meeting> kept(const QList<Meeting>& meetings, const Config& config) const;
    void processUpcomingMeetings(const QList<Meeting>& meetings, const Config& config);
    void cleanupNotifiedEvents(const QList<Meeting>& meetings);

    std::shared_ptr<CalendarSource> m_desktop;
    std::unique_ptr<MonitorTimer> m_timer;
    Clock m_clock;
    std::unique_ptr<PermissionService> m_permissionService;

    bool m_isMonitoring = false;
    QList<Meeting> m_upcomingMeetings;
    std::optional<QString> m_lastError;
    std::optional<QDateTime> m_lastCheckTime;
    QSet<QString> m_notifiedEvents;
    Config m_config;

    // Bumped by every check and every stop: an answer from before is late.
    quint64 m_generation = 0;
    bool m_checkRunning = false;
    // A read runs, also one whose check gave up on it; a check asked for
    // meanwhile waits for its end.
    bool m_readInFlight = false;
    bool m_checkWanted = false;

    QPointer<QObject> m_calendarSection;
    QPointer<Recording::Screen> m_model;
    QPointer<::Settings> m_settings;
    QPointer<MeetingRecording::PanelManager> m_panels;
    QList<QMetaObject::Connection> m_tracked;
};

} // namespace CalendarIntegration
