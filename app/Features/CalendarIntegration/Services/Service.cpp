/*
 * Checks the calendars at a fixed period and offers meetings that are about to begin to the
 * prompt. setup() ties the service to the settings, and changes there lead through reevaluate() to
 * startMonitoring() or stopMonitoring(). A check reads the store on a worker thread, and its
 * answer returns through finishCheck(), which filters, sorts and stores the meetings before
 * processUpcomingMeetings() makes the offers. m_generation ties an answer to its check: a timeout,
 * a stop or a new configuration raises it, and an answer with an older number is dropped.
 */
#include "Features/CalendarIntegration/Services/Service.h"

#include "Features/CalendarIntegration/Models/CalendarError.h"
#include "Models/Settings/CalendarIntegration/Settings.h"
#include "Features/CalendarIntegration/Services/CachedCalendarSource.h"
#include "Features/CalendarIntegration/Services/MeetingPrompt.h"
#include "Features/CalendarIntegration/Services/PermissionService.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"

#include "Core/Background.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcCalendarManager, "CalendarManager")

namespace CalendarIntegration {

namespace {

// The timer used when the constructor is given none. Ticks and delayed calls run in the event loop
// of the thread it lives on.
class QtMonitorTimer final : public MonitorTimer {
public:
    void start(std::chrono::milliseconds period, std::function<void()> tick) override
    {
        // Drops the tick of an earlier start; otherwise each restart would add one more call per
        // period.
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start(period);
    }
    void stop() override { m_timer.stop(); }
    void after(std::chrono::milliseconds delay, std::function<void()> expired) override
    {
        // stop() does not cancel this call, so the callback has to find out for itself whether it
        // still matters. It does not fire once m_timer is destroyed.
        QTimer::singleShot(delay, &m_timer, std::move(expired));
    }

private:
    QTimer m_timer;
};

// The user's wording of a failure, whatever was thrown.
QString messageOf(const std::exception& error)
{
    // Core::Error carries a text meant for the user; other exceptions have just what().
    if (const auto* known = dynamic_cast<const Core::Error*>(&error))
        return known->userMessage();
    return QString::fromUtf8(error.what());
}

} // namespace

// The cached wrapper around the desktop source is made once and handed to every PermissionService
// that setup() creates, so it outlives a change of calendar section. A null desktop stays null.
Service::Service(
    std::shared_ptr<CalendarSource> desktop, std::unique_ptr<MonitorTimer> timer, Clock clock, QObject* parent)
    : QObject(parent)
    , m_desktop(desktop ? std::make_shared<CachedCalendarSource>(std::move(desktop), serverReadInterval) : nullptr)
    , m_timer(timer ? std::move(timer) : std::make_unique<QtMonitorTimer>())
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

Service::~Service() = default;

QString Service::notificationKey(const Meeting& meeting)
{
    // The start is part of the key, so occurrences of a series count separately and a meeting
    // moved to another time can be offered again. Event "abc" starting one minute after the epoch
    // gives "abc", a line break and "60000".
    return meeting.eventIdentifier + u'\n' + QString::number(meeting.startDate.toMSecsSinceEpoch());
}

void Service::setup(::Settings& settings, MeetingPrompt& prompt)
{
    m_settings = &settings;
    m_prompt = &prompt;
    // setup() runs again whenever the calendar section changes; without this, old connections
    // would pile up and one change would trigger several evaluations.
    for (const QMetaObject::Connection& connection : std::as_const(m_tracked))
        disconnect(connection);
    m_tracked.clear();

    CalendarIntegration::Settings* calendar = settings.calendar();
    if (calendar != m_calendarSection || !m_permissionService) {
        // A new calendar section starts over: its files may be others.
        stopMonitoring();
        // With monitoring stopped first, the reevaluate() below has to pass validateReadiness() on
        // the new permission service before checks resume.
        m_calendarSection = calendar;
        m_permissionService = calendar ? std::make_unique<PermissionService>(*calendar, m_desktop) : nullptr;
    }
    m_tracked.append(connect(&settings, &::Settings::calendarChanged, this, [this] {
        if (m_settings && m_prompt)
            setup(*m_settings, *m_prompt);
    }));
    if (calendar) {
        using Section = CalendarIntegration::Settings;
        for (auto changed : {&Section::isEnabledChanged, &Section::requireAttendeesChanged,
                 &Section::requireMeetingURLChanged, &Section::selectedCalendarsChanged, &Section::filesChanged}) {
            // Queued, so the evaluation runs after the directly connected slots, among them the
            // one by which PermissionService takes over the new file list.
            m_tracked.append(connect(calendar, changed, this, &Service::reevaluate, Qt::QueuedConnection));
        }
    }
    reevaluate();
}

void Service::reevaluate()
{
    CalendarIntegration::Settings* calendar = m_settings ? m_settings->calendar() : nullptr;
    if (!calendar)
        return;
    // The configuration is a snapshot of the calendar section, which is why a change there has to
    // come back through here.
    const Config config = createConfig(*calendar, [this](const Meeting& meeting) { promptFor(meeting); });
    if (config.isEnabled)
        startMonitoring(config);
    else
        stopMonitoring();
}

void Service::promptFor(const Meeting& meeting)
{
    if (!m_settings || !m_prompt)
        return;
    // Read at the moment of the offer, so changes to these two settings need no restart of the
    // monitoring. The meeting's key is already recorded by then, so a meeting turned away here
    // counts as offered.
    const SettingsSections::General* general = m_settings->general();
    if (!general || !general->autoRecordMeetings() || !general->triggerOnCalendarMeeting())
        return;
    m_prompt->offer(meeting);
}

void Service::startMonitoring(const Config& config)
{
    if (!config.isEnabled || !m_permissionService)
        return;
    if (m_isMonitoring) {
        // A filter or the selection changed: a check under the old settings
        // no longer counts, and one under the new ones starts now.
        ++m_generation;
        m_checkRunning = false;
        startTimer(config);
        // If a read is still under way, this only sets m_checkWanted, and the check under the new
        // settings starts when that read ends.
        checkForUpcomingMeetings(config);
        return;
    }
    try {
        m_permissionService->validateReadiness();
    } catch (const CalendarPermissionError& error) {
        // No timer runs after a failed start, so the next attempt comes with the next
        // reevaluate().
        m_lastError = error.errorDescription();
        qCCritical(lcCalendarManager, "Failed to start calendar monitoring: %s", qUtf8Printable(*m_lastError));
        return;
    }
    m_isMonitoring = true;
    startTimer(config);
    checkForUpcomingMeetings(config);
}

void Service::startTimer(const Config& config)
{
    // Kept as a member because the tick, and a check that waited for a read, must use the latest
    // configuration, not the one they were set up with.
    m_config = config;
    m_timer->stop();
    m_timer->start(period, [this] { checkForUpcomingMeetings(m_config); });
}

void Service::checkForUpcomingMeetings(const Config& config)
{
    if (!config.isEnabled || !m_permissionService)
        return;
    // Two checks never run at once: a tick during one is passed over.
    if (m_checkRunning)
        return;
    std::shared_ptr<CalendarSource> store;
    try {
        store = m_permissionService->getEventStore();
    } catch (const CalendarError& error) {
        failCheck(error.errorDescription());
        return;
    }
    if (m_readInFlight) {
        // The read a check gave up on still waits for the calendar. Reads go
        // one at a time, so a calendar that hangs holds one thread and no
        // check queues behind it: the next one starts when that read ends.
        m_checkWanted = true;
        return;
    }
    const QDateTime now = m_clock();
    const QDateTime end = now.addSecs(window.count());
    // The check remembers its own number. Say it gets 5: a timeout raises the counter to 6, and
    // when the answer marked 5 arrives, finishCheck() sees the mismatch and ignores it.
    const quint64 generation = ++m_generation;
    // The two flags end at different times: m_checkRunning falls as soon as the check is given up
    // or stopped, m_readInFlight not until the worker has returned.
    m_checkRunning = true;
    m_readInFlight = true;

    // Connected before setFuture() so that a read that ends at once is not missed. The handler
    // holds its own copy of the configuration, which keeps the filters this check began with.
    auto* watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcher<Answer>::finished, this, [this, watcher, generation, config] {
        watcher->deleteLater();
        m_readInFlight = false;
        finishCheck(generation, watcher->result(), config);
        // The wish is cleared before the new check starts, so that check can set it again. A stop
        // in the meantime cancels it.
        if (std::exchange(m_checkWanted, false) && m_isMonitoring)
            checkForUpcomingMeetings(m_config);
    });
    // Not on the global thread pool: recording's start and stop run there,
    // and the application's end waits for it.
    watcher->setFuture(Core::runBlocking([store, now, end] {
        // The worker touches nothing of the service, just its own copies of the store pointer and
        // the two times. Exceptions become a failure text here, so the handler on the other side
        // receives a plain Answer either way.
        Answer answer;
        try {
            answer.meetings = store->occurrences(now, end);
        } catch (const CalendarError& error) {
            answer.failure = error.errorDescription();
        } catch (const std::exception& error) {
            answer.failure = CalendarError::eventQueryFailedError(messageOf(error)).errorDescription();
        }
        return answer;
    }));
    // A calendar that does not answer holds neither the interface nor the
    // next tick: the check gives up, and its late answer is dropped.
    m_timer->after(checkTimeout, [this, generation] {
        // This also fires after a check that ended in time. finishCheck() leaves the generation as
        // it was, so m_checkRunning is what tells a finished check from a hanging one.
        if (generation != m_generation || !m_checkRunning)
            return;
        // Raised so that the late answer no longer matches in finishCheck().
        ++m_generation;
        m_checkRunning = false;
        failCheck(CalendarError::eventQueryFailedError(QStringLiteral("the calendar did not answer within %1 seconds")
                                                           .arg(checkTimeout.count()))
                      .errorDescription());
    });
}

void Service::failCheck(const QString& message)
{
    // Monitoring stays on and the meetings of the last good check are kept; the next tick tries
    // again.
    m_lastError = message;
    qCCritical(lcCalendarManager, "Failed to check for upcoming meetings: %s", qUtf8Printable(message));
    Q_EMIT checkFinished();
}

void Service::finishCheck(quint64 generation, const Answer& answer, const Config& config)
{
    // Leaves m_checkRunning alone, since it may belong to a newer check by now, and emits no
    // checkFinished.
    if (generation != m_generation)
        return;
    m_checkRunning = false;
    if (answer.failure) {
        failCheck(*answer.failure);
        return;
    }
    m_upcomingMeetings = kept(answer.meetings, config);
    m_lastCheckTime = m_clock();
    m_lastError.reset();
    processUpcomingMeetings(m_upcomingMeetings, config);
    Q_EMIT checkFinished();
}

QList<Meeting> Service::kept(const QList<Meeting>& meetings, const Config& config) const
{
    QList<Meeting> kept;
    for (const Meeting& meeting : meetings) {
        if (meeting.isAllDay)
            continue;
        if (config.requireAttendees && !meeting.hasAttendees)
            continue;
        if (config.requireMeetingURL && !meeting.meetingURL)
            continue;
        // An empty selection means all calendars.
        if (!config.selectedCalendars.isEmpty() && !config.selectedCalendars.contains(meeting.calendarIdentifier))
            continue;
        // Meetings that have begun are never offered, even while they run.
        if (meeting.startDate <= m_clock())
            continue;
        kept.append(meeting);
    }
    // Stable, so meetings with the same start keep the order in which the source gave them.
    std::stable_sort(
        kept.begin(), kept.end(), [](const Meeting& a, const Meeting& b) { return a.startDate < b.startDate; });
    return kept;
}

void Service::processUpcomingMeetings(const QList<Meeting>& meetings, const Config& config)
{
    // An empty list also skips the cleanup, so the recorded keys stay until a later check finds
    // meetings.
    if (meetings.isEmpty())
        return;
    for (const Meeting& meeting : meetings) {
        // Kept fractional for the range test below: 45500 ms gives 45.5 here, while the log line
        // cuts it to 45. A start further off than offerSeconds is left for a later check, which
        // finds it again because no key was recorded.
        const double seconds = m_clock().msecsTo(meeting.startDate) / 1000.0;
        const QString key = notificationKey(meeting);
        if (m_notifiedEvents.contains(key))
            continue;
        if (!(seconds > 0 && seconds <= offerSeconds))
            continue;
        // Recorded before the callback, whatever it does: a declined offer
        // is not made again.
        m_notifiedEvents.insert(key);
        // Titles are private: the log names the event by its identifier.
        qCInfo(lcCalendarManager, "Meeting detected: %s (starts in %llds)", qUtf8Printable(meeting.eventIdentifier),
            static_cast<long long>(std::trunc(m_clock().msecsTo(meeting.startDate) / 1000.0)));
        if (config.onMeeting)
            config.onMeeting(meeting);
    }
    cleanupNotifiedEvents(meetings);
}

void Service::cleanupNotifiedEvents(const QList<Meeting>& meetings)
{
    const QDateTime now = m_clock();
    QSet<QString> ahead;
    for (const Meeting& meeting : meetings) {
        if (meeting.startDate > now)
            ahead.insert(notificationKey(meeting));
    }
    // Drops the keys of meetings that have begun, moved or no longer pass the filters, which keeps
    // the set from growing. A meeting that was filtered out and comes back can therefore be
    // offered once more.
    m_notifiedEvents.intersect(ahead);
}

void Service::stopMonitoring()
{
    if (!m_isMonitoring)
        return;
    m_isMonitoring = false;
    m_timer->stop();
    // Makes the answer of a running check stale. m_readInFlight is left set because the worker may
    // still be reading, and a quick restart has to wait for it.
    ++m_generation;
    m_checkRunning = false;
    m_checkWanted = false;
    m_notifiedEvents.clear();
    m_upcomingMeetings.clear();
}

} // namespace CalendarIntegration
