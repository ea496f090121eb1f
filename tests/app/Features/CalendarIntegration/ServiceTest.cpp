/*
 * Drives the meeting monitor with a hand-moved clock and a hand-fired timer, so that its timing
 * can be checked to the second without waiting for real time. A tick makes the monitor read a fake
 * calendar, and a meeting about to start goes through the prompt to a fake panel that records it.
 * The fixture counts finished checks, and its helpers wait for that count to rise because results
 * arrive asynchronously. Later tests use a calendar that blocks its reader, to cover deadlines,
 * late answers and recordings made meanwhile.
 */
#include "../../Models/Main/MainFakes.h"
#include "../Recording/SessionFakes.h"
#include "FakeCalendarSource.h"

#include "Models/Settings/CalendarIntegration/Settings.h"
#include "Features/CalendarIntegration/Services/Service.h"
#include "Features/Recording/Models/CalendarPrompt.h"
#include "Features/Recording/Models/PanelManager.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <QTemporaryDir>

using CalendarIntegration::Meeting;
using CalendarIntegration::Service;

namespace {

// Keeps the callbacks it is given and runs them when a test says so. It holds at most one tick and
// one deadline, so a new call to start or after replaces the earlier callback.
class FakeTimer final : public CalendarIntegration::MonitorTimer {
public:
    void start(std::chrono::milliseconds period, std::function<void()> tick) override
    {
        started = period;
        m_tick = std::move(tick);
    }
    // Drops the tick, which is what running reports on; a pending deadline is left in place.
    void stop() override { m_tick = nullptr; }
    void after(std::chrono::milliseconds delay, std::function<void()> expired) override
    {
        deadline = delay;
        m_expired = std::move(expired);
    }
    bool running() const { return bool(m_tick); }
    // The latest deadline passes.
    void expire()
    {
        // The callback is taken out before it runs, so one deadline passes once, and a callback
        // that sets a new deadline does not have it wiped afterwards.
        if (auto expired = std::exchange(m_expired, nullptr))
            expired();
    }
    // Does nothing once the timer has been stopped, as a real stopped timer would.
    void fire()
    {
        if (m_tick)
            m_tick();
    }
    std::chrono::milliseconds started {0};
    std::chrono::milliseconds deadline {0};

private:
    std::function<void()> m_tick;
    std::function<void()> m_expired;
};

// Records each meeting a panel is opened for, in order. The panel counts as visible until it is
// dismissed or a test clears the flag, which the tests do to imitate the user closing it.
class FakePanels final : public MeetingRecording::PanelManager {
public:
    bool isVisible() const override { return visible; }
    void showPanel(Recording::Screen&, Recording::Manager&, Settings&, std::optional<Meeting> meeting,
        double duration) override
    {
        shown.append(*meeting);
        lastDuration = duration;
        visible = true;
    }
    void orderFront() override { }
    void orderOut() override { }
    void dismiss() override { visible = false; }

    bool visible = false;
    QList<Meeting> shown;
    double lastDuration = 0;
};

// Every meeting time and clock position is counted in seconds from here. UTC has no daylight
// saving shifts, so a day later is exactly 86400 seconds.
const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Builds a 30-minute meeting that starts the given seconds after the common start. It has an
// attendee, a link and a calendar, so it meets each requirement the filters can set and a test
// changes just the part it is about.
Meeting meeting(const QString& uid, qint64 secondsAhead, const QString& calendar = QStringLiteral("work"))
{
    Meeting m;
    m.id = uid;
    m.eventIdentifier = uid;
    m.title = QStringLiteral("Meeting ") + uid;
    m.startDate = kStart.addSecs(secondsAhead);
    m.endDate = m.startDate.addSecs(1800);
    m.hasAttendees = true;
    m.attendees = {QStringLiteral("Ada")};
    m.calendarIdentifier = calendar;
    m.meetingURL = QStringLiteral("https://meet.google.com/abc-defg-hij");
    m.meetingService = QStringLiteral("googlemeet");
    return m;
}

// A monitor over a fake calendar, a fake clock and timer, a fake recorder
// and a fake panel, with calendar integration and both meeting switches on.
class MeetingMonitor : public ::testing::Test {
protected:
    // The switches are set before any monitor exists, so its first check already sees them. Tests
    // that need one off change it before calling start.
    MeetingMonitor()
    {
        model.setRecordingManager(&recorder);
        settings.general()->setAutoRecordMeetings(true);
        settings.general()->setTriggerOnCalendarMeeting(true);
        settings.calendar()->setIsEnabled(true);
    }

    // Sets the monitor up and waits for its first check.
    void start(std::shared_ptr<CalendarIntegration::CalendarSource> desktop = nullptr)
    {
        // The service takes ownership of the timer, while the fixture keeps a plain pointer to
        // fire it. A fixture can therefore build just one service. The clock lambda reads the
        // member on each call, so changing it moves the monitor's time.
        m_service = std::make_unique<Service>(
            desktop ? desktop : calendar, std::unique_ptr<FakeTimer>(timer), [this] { return now; });
        // Connected before setup, so that the first check is counted as well.
        QObject::connect(m_service.get(), &Service::checkFinished, [this] { ++checks; });
        const int before = checks;
        m_service->setup(settings, prompt);
        // Without access the monitor does not run and no check would come, so waiting would end in
        // a failure.
        if (m_service->isMonitoring()) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return checks > before; }));
        }
    }

    // Moves the clock and lets one tick's check finish.
    void tickAt(qint64 secondsFromStart)
    {
        // The argument is a position counted from the common start, not a step: a tick at 7
        // followed by one at 11 moves the clock by 4 seconds.
        now = kStart.addSecs(secondsFromStart);
        // Read before firing; a check that finished first would otherwise be missed and the wait
        // would run out.
        const int before = checks;
        timer->fire();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return checks > before; }));
    }

    // Lets queued setting changes reach the monitor, and the check they start finish.
    void settle()
    {
        // The count is taken here, after the change was made, which works because the change is
        // still queued. Call this straight after changing a setting, with no event processing in
        // between.
        const int before = checks;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return checks > before; }));
    }

    Service& service() { return *m_service; }
    std::unique_ptr<Service> m_service;

    QDateTime now = kStart;
    std::shared_ptr<FakeCalendarSource> calendar = std::make_shared<FakeCalendarSource>();
    // Not freed by the fixture: the service built in start, or in the test itself, becomes its
    // owner.
    FakeTimer* timer = new FakeTimer;
    FakeRecorder recorder;
    FakePanels panels;
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    Settings settings {SettingsSection::general, *store};
    Model::Main model {nullptr, std::make_shared<FakeJobFactory>()};
    // Refers to the model, the settings and the panels, so it is declared after them. The recorder
    // is looked up through the lambda each time, which lets a test swap it while the monitor runs.
    MeetingRecording::CalendarPrompt prompt {model, [this] { return model.recordingManager(); }, settings, panels};
    int checks = 0;
};

// The window includes its outer edge: at 12 seconds ahead nothing is shown, and with the clock at
// 2 exactly 10 seconds remain and the panel opens. At 7 and 11 the meeting is 5 seconds and 1
// second away, still in the window, and must not be offered again.
TEST_F(MeetingMonitor, OffersAMeetingOnceInItsLastTenSeconds)
{
    calendar->meetings = {meeting(QStringLiteral("review"), 12)};
    start();
    EXPECT_EQ(timer->started, std::chrono::seconds(5));
    EXPECT_TRUE(panels.shown.isEmpty()) << "12 s ahead";

    tickAt(2); // exactly 10.0 s ahead
    ASSERT_EQ(panels.shown.size(), 1);
    EXPECT_EQ(panels.shown.first().eventIdentifier, QStringLiteral("review"));
    EXPECT_EQ(panels.lastDuration, 60);

    // The panel is closed first, so an open panel cannot be the reason why no second offer
    // appears.
    panels.visible = false;
    tickAt(7);
    tickAt(11);
    EXPECT_EQ(panels.shown.size(), 1) << "offered again inside its window";
}

// The window leaves out its inner edge: 0 seconds ahead is already too late, and such meetings are
// not listed as upcoming either.
TEST_F(MeetingMonitor, AMeetingStartingNowOrPastIsNeverOffered)
{
    calendar->meetings = {meeting(QStringLiteral("now"), 0), meeting(QStringLiteral("past"), -3)};
    start();
    tickAt(0);
    EXPECT_TRUE(panels.shown.isEmpty());
    EXPECT_TRUE(service().upcomingMeetings().isEmpty());
}

// All three meetings are inside the window at 8, 5 and 5 seconds. One panel opens, for the
// earliest start, and on a tie for the one the calendar listed first; yet all three are marked as
// notified, so the other two get no panel later.
TEST_F(MeetingMonitor, TwoDueMeetingsAreBothCountedAndTheEarliestIsShown)
{
    calendar->meetings = {meeting(QStringLiteral("later"), 8), meeting(QStringLiteral("tie-first"), 5),
        meeting(QStringLiteral("tie-second"), 5)};
    start();

    ASSERT_EQ(panels.shown.size(), 1);
    EXPECT_EQ(panels.shown.first().eventIdentifier, QStringLiteral("tie-first"));
    for (const Meeting& m : std::as_const(calendar->meetings))
        EXPECT_TRUE(service().wasNotified(m)) << m.eventIdentifier.toStdString();
}

// The recorder is asked for when a meeting comes: the shell may install one
// after the monitor started, and none means no panel.
TEST_F(MeetingMonitor, TheRecorderIsTheOneInstalledWhenTheMeetingComes)
{
    model.setRecordingManager(nullptr);
    calendar->meetings = {meeting(QStringLiteral("a"), 8), meeting(QStringLiteral("b"), 108)};
    start();
    EXPECT_TRUE(panels.shown.isEmpty()) << "no recorder";
    // The meeting counts as notified even though no panel could open, so installing a recorder
    // later does not bring it back.
    EXPECT_TRUE(service().wasNotified(calendar->meetings.first()));

    model.setRecordingManager(&recorder);
    // With the clock at 100, the second meeting at 108 is 8 seconds away and inside the window.
    tickAt(100);
    ASSERT_EQ(panels.shown.size(), 1);
    EXPECT_EQ(panels.shown.first().eventIdentifier, QStringLiteral("b"));
}

struct SwitchCase {
    const char* name;
    bool autoRecord;
    bool trigger;
};

class MeetingSwitches : public MeetingMonitor, public ::testing::WithParamInterface<SwitchCase> { };

// The first check marks the meeting as notified while one switch is off. At 3 seconds both
// switches are on and the meeting is 5 seconds away, still in the window, but the earlier decision
// stands.
TEST_P(MeetingSwitches, AMeetingDeclinedBySwitchesIsNotOfferedLater)
{
    settings.general()->setAutoRecordMeetings(GetParam().autoRecord);
    settings.general()->setTriggerOnCalendarMeeting(GetParam().trigger);
    calendar->meetings = {meeting(QStringLiteral("standup"), 8)};
    start();
    EXPECT_TRUE(service().wasNotified(calendar->meetings.first()));

    settings.general()->setAutoRecordMeetings(true);
    settings.general()->setTriggerOnCalendarMeeting(true);
    tickAt(3);

    EXPECT_TRUE(panels.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Off, MeetingSwitches,
    ::testing::Values(SwitchCase {"AutoRecordOff", false, true}, SwitchCase {"CalendarTriggerOff", true, false}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(MeetingMonitor, TheRecorderDecidesWhetherThePanelOpens)
{
    const std::pair<Recording::State::Kind, bool> table[] = {
        {Recording::State::recording, false},
        {Recording::State::paused, true},
        {Recording::State::idle, true},
    };
    // The meetings lie 100 seconds apart, so each step of 100 brings the next one to 8 seconds
    // ahead. The first is used up by start and its panel is cleared, which leaves one fresh
    // meeting for each row of the table.
    calendar->meetings = {meeting(QStringLiteral("a"), 8), meeting(QStringLiteral("b"), 108),
        meeting(QStringLiteral("c"), 208), meeting(QStringLiteral("d"), 308)};
    start();
    panels.shown.clear();
    qint64 at = 0;
    for (const auto& [state, opens] : table) {
        recorder.setState({state});
        // Closed before each row, so the result depends on the recorder's state and not on a panel
        // left open by the row before.
        panels.visible = false;
        panels.shown.clear();
        at += 100;
        tickAt(at);
        EXPECT_EQ(panels.shown.size(), opens ? 1 : 0) << state;
    }
}

// One row of the filter table: an edit to the meeting, an edit to the settings, and whether a
// panel should follow.
struct FilterCase {
    const char* name;
    std::function<void(Meeting&)> change;
    std::function<void(CalendarIntegration::Settings&)> configure;
    bool offered;
};

void PrintTo(const FilterCase& c, std::ostream* out)
{
    *out << c.name;
}

class MeetingFilters : public MeetingMonitor, public ::testing::WithParamInterface<FilterCase> { };

TEST_P(MeetingFilters, DecideWhichMeetingsAreOffered)
{
    // At 6 seconds ahead the meeting is inside the window, so the filters alone decide whether it
    // is shown.
    Meeting m = meeting(QStringLiteral("m"), 6);
    GetParam().change(m);
    GetParam().configure(*settings.calendar());
    calendar->meetings = {m};
    start();
    EXPECT_EQ(panels.shown.size(), GetParam().offered ? 1 : 0);
}

const auto noChange = [](Meeting&) { };
const auto noSetting = [](CalendarIntegration::Settings&) { };

// Each requirement is tried with the setting off and on, so that a missing attendee or link blocks
// a meeting just when it is required. A selection that names no calendar still present does not
// fall back to showing everything: naming gone alone blocks the meeting, while gone together with
// work lets it through.
INSTANTIATE_TEST_SUITE_P(Filters, MeetingFilters,
    ::testing::Values(FilterCase {"Plain", noChange, noSetting, true},
        FilterCase {"AllDay", [](Meeting& m) { m.isAllDay = true; }, noSetting, false},
        FilterCase {"NoAttendeesWhenNotRequired", [](Meeting& m) { m.hasAttendees = false; }, noSetting, true},
        FilterCase {"NoAttendeesWhenRequired", [](Meeting& m) { m.hasAttendees = false; },
            [](CalendarIntegration::Settings& s) { s.setRequireAttendees(true); }, false},
        FilterCase {"AttendeesWhenRequired", noChange,
            [](CalendarIntegration::Settings& s) { s.setRequireAttendees(true); }, true},
        FilterCase {"NoLinkWhenNotRequired",
            [](Meeting& m) {
                m.meetingURL.reset();
                m.meetingService.reset();
            },
            noSetting, true},
        FilterCase {"NoLinkWhenRequired",
            [](Meeting& m) {
                m.meetingURL.reset();
                m.meetingService.reset();
            },
            [](CalendarIntegration::Settings& s) { s.setRequireMeetingURL(true); }, false},
        FilterCase {"LinkWhenRequired", noChange, [](CalendarIntegration::Settings& s) { s.setRequireMeetingURL(true); },
            true},
        FilterCase {"SelectionNamesOnlyVanishedCalendars", noChange,
            [](CalendarIntegration::Settings& s) { s.setSelectedCalendars({QStringLiteral("gone")}); }, false},
        FilterCase {"SelectionNamesItsCalendar", noChange,
            [](CalendarIntegration::Settings& s) { s.setSelectedCalendars({QStringLiteral("gone"), QStringLiteral("work")}); },
            true}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(MeetingMonitor, TurningIntegrationOffAndOnOffersAMeetingAgain)
{
    calendar->meetings = {meeting(QStringLiteral("sync"), 9)};
    start();
    ASSERT_EQ(panels.shown.size(), 1);
    panels.visible = false;

    settings.calendar()->setIsEnabled(false);
    // The settings change reaches the monitor through the event queue, so it has to be processed
    // before the state is checked.
    TestSupport::processPendingEvents();
    EXPECT_FALSE(service().isMonitoring());
    EXPECT_FALSE(timer->running());
    // Turning the integration off also forgets which meetings were notified. That is why the same
    // meeting, 7 seconds ahead when the integration comes back on, is shown a second time.
    EXPECT_FALSE(service().wasNotified(calendar->meetings.first()));

    now = kStart.addSecs(2);
    settings.calendar()->setIsEnabled(true);
    settle();
    EXPECT_TRUE(service().isMonitoring());
    EXPECT_EQ(panels.shown.size(), 2);
}

// At 100 seconds the due meeting began 95 seconds ago, but the calendar returns nothing and the
// meeting stays remembered. At 200 the calendar returns a meeting again, and that check drops the
// old one.
TEST_F(MeetingMonitor, ACheckWithoutMeetingsLeavesTheNotifiedSetAlone)
{
    const Meeting due = meeting(QStringLiteral("due"), 5);
    calendar->meetings = {due};
    start();
    ASSERT_TRUE(service().wasNotified(due));

    // Past the server's read interval, so it is asked again.
    calendar->meetings.clear();
    tickAt(100);
    EXPECT_TRUE(service().wasNotified(due));

    calendar->meetings = {meeting(QStringLiteral("other"), 1000)};
    tickAt(200);
    EXPECT_FALSE(service().wasNotified(due)) << "a check with meetings prunes the ones that began";
}

// Both occurrences share one identifier, so remembering the identifier alone would silence the
// second day. After 86400 seconds tomorrow's meeting is 8 seconds away and must be shown.
TEST_F(MeetingMonitor, EachOccurrenceOfADailyMeetingIsOfferedOnItsOwnDay)
{
    Meeting today = meeting(QStringLiteral("daily"), 8);
    Meeting tomorrow = today;
    tomorrow.startDate = today.startDate.addDays(1);
    tomorrow.endDate = today.endDate.addDays(1);
    calendar->meetings = {today, tomorrow};
    start();
    ASSERT_EQ(panels.shown.size(), 1);
    panels.visible = false;

    tickAt(86400);

    ASSERT_EQ(panels.shown.size(), 2);
    EXPECT_EQ(panels.shown[1].startDate, tomorrow.startDate);
}

TEST_F(MeetingMonitor, AFailingSourceIsLoggedAndAskedAgainAtTheNextTick)
{
    calendar->failure = QStringLiteral("the server went away");
    // Created before start, so the message from the very first check is captured.
    const TestSupport::LogCapture log("CalendarManager");
    start();

    EXPECT_TRUE(service().isMonitoring());
    EXPECT_EQ(service().lastError(), QStringLiteral("Failed to query calendar events: the server went away"));
    EXPECT_EQ(log.messages(),
        QStringList {QStringLiteral("Failed to check for upcoming meetings: Failed to query calendar events: the server went away")});

    calendar->failure.reset();
    calendar->meetings = {meeting(QStringLiteral("back"), 14)};
    // Five seconds after a good read the old list would still be in use, but a failed read is
    // repeated at the next tick. The meeting at 14 is then 9 seconds away and is shown.
    tickAt(5);
    EXPECT_FALSE(service().lastError());
    EXPECT_EQ(panels.shown.size(), 1);
}

TEST_F(MeetingMonitor, WithoutAccessMonitoringStaysOffUntilACalendarSettingChanges)
{
    calendar->answer = CalendarIntegration::CalendarSource::Access::absent;
    start();

    EXPECT_FALSE(service().isMonitoring());
    EXPECT_EQ(service().lastError(), QStringLiteral("No calendar has been added yet"));

    calendar->answer = CalendarIntegration::CalendarSource::Access::readable;
    calendar->meetings = {meeting(QStringLiteral("granted"), 7)};
    EXPECT_FALSE(service().isMonitoring()) << "nothing retries by itself";
    // Any calendar setting would do as the trigger; this one is harmless here because the meeting
    // has an attendee and still passes the filter.
    settings.calendar()->setRequireAttendees(true);
    settle();

    EXPECT_TRUE(service().isMonitoring());
    EXPECT_EQ(panels.shown.size(), 1);
}

// The meeting is 300 seconds away, so it is listed as upcoming without being offered. No tick is
// fired after the change: the check that empties the list has to come from the setting itself.
TEST_F(MeetingMonitor, AChangedFilterReachesTheRunningMonitorAtOnce)
{
    Meeting withoutLink = meeting(QStringLiteral("chat"), 300);
    withoutLink.meetingURL.reset();
    withoutLink.meetingService.reset();
    calendar->meetings = {withoutLink};
    start();
    ASSERT_EQ(service().upcomingMeetings().size(), 1);

    settings.calendar()->setRequireMeetingURL(true);
    settle();

    EXPECT_TRUE(service().upcomingMeetings().isEmpty());
}

// The first read happens at 0. At 5 seconds the earlier list must still be in use, and at 65 the
// new one must have replaced it.
TEST_F(MeetingMonitor, TheCalendarServerIsReadAgainOnlyAfterItsInterval)
{
    calendar->meetings = {meeting(QStringLiteral("old"), 600)};
    start();
    calendar->meetings = {meeting(QStringLiteral("new"), 600)};

    tickAt(5);
    ASSERT_EQ(service().upcomingMeetings().size(), 1);
    EXPECT_EQ(service().upcomingMeetings().first().eventIdentifier, QStringLiteral("old"));

    tickAt(65);
    ASSERT_EQ(service().upcomingMeetings().size(), 1);
    EXPECT_EQ(service().upcomingMeetings().first().eventIdentifier, QStringLiteral("new"));
}

// A calendar that does not answer until the test lets it.
class HangingSource final : public CalendarIntegration::CalendarSource {
public:
    Access access() override { return Access::readable; }
    QList<CalendarIntegration::CalendarInfo> calendars() override { return {}; }
    // Runs on the monitor's reader thread and blocks it there. The entry is counted before the
    // wait, so a test can tell that a read is under way.
    QList<Meeting> occurrences(const QDateTime&, const QDateTime&) override
    {
        std::unique_lock lock(mutex);
        ++entered;
        // The predicate covers a release that came before the wait as well as spurious wake-ups.
        // The flag stays set, so later reads return at once.
        answered.wait(lock, [this] { return released; });
        return meetings;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        answered.notify_all();
    }
    // Takes the lock because the reader thread raises the count while the test polls it.
    int enteredSoFar()
    {
        std::lock_guard lock(mutex);
        return entered;
    }

    std::mutex mutex;
    std::condition_variable answered;
    bool released = false;
    int entered = 0;
    // Filled before setup, since the reader thread reads it once it is let go.
    QList<Meeting> meetings;
};

// Start is not used here, because it waits for a finished check and this one hangs. The test waits
// for the read to begin instead, then passes the deadline by hand.
TEST_F(MeetingMonitor, ACalendarThatDoesNotAnswerIsGivenUpAndAskedAgain)
{
    auto hanging = std::make_shared<HangingSource>();
    hanging->meetings = {meeting(QStringLiteral("late"), 8)};
    // A failed expectation still lets the worker go, so the test ends.
    const std::shared_ptr<void> letGo(nullptr, [hanging](void*) { hanging->release(); });
    const TestSupport::LogCapture log("CalendarManager");
    m_service = std::make_unique<Service>(hanging, std::unique_ptr<FakeTimer>(timer), [this] { return now; });
    QObject::connect(m_service.get(), &Service::checkFinished, [this] { ++checks; });
    m_service->setup(settings, prompt);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return hanging->enteredSoFar() == 1; }));
    EXPECT_EQ(timer->deadline, std::chrono::seconds(10));

    // A tick while the check hangs is passed over; the deadline ends it.
    timer->fire();
    timer->expire();
    // The tick added no check of its own, and passing the deadline finished the hanging one at
    // once, without waiting for the reader.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(service().lastError(),
        QStringLiteral("Failed to query calendar events: the calendar did not answer within 10 seconds"));
    EXPECT_EQ(log.messages().size(), 1);

    // The late answer is dropped; the next tick asks again and is heard.
    hanging->release();
    timer->fire();
    // Exactly 2: the late answer must not count as a check of its own.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return checks == 2; }));
    EXPECT_FALSE(service().lastError());
    EXPECT_EQ(panels.shown.size(), 1);
    // Gives a late answer still in the queue the chance to arrive, so that the count after it
    // shows no second panel was opened.
    TestSupport::processPendingEvents();
    EXPECT_EQ(panels.shown.size(), 1);
}

// Recording's start and stop run on the global thread pool, as much of Qt's
// own work does. A calendar that never answers check after check holds the
// monitor's one reader and nothing else: Record and Done still run, and the
// check asked for meanwhile runs when the read ends.
TEST_F(MeetingMonitor, ACalendarThatHangsNeverHoldsUpARecording)
{
    auto hanging = std::make_shared<HangingSource>();
    hanging->meetings = {meeting(QStringLiteral("late"), 8)};
    const std::shared_ptr<void> letGo(nullptr, [hanging](void*) { hanging->release(); });
    m_service = std::make_unique<Service>(hanging, std::unique_ptr<FakeTimer>(timer), [this] { return now; });
    QObject::connect(m_service.get(), &Service::checkFinished, [this] { ++checks; });
    m_service->setup(settings, prompt);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return hanging->enteredSoFar() == 1; }));
    // More checks given up than the pool has threads.
    for (int round = 0; round <= QThreadPool::globalInstance()->maxThreadCount(); ++round) {
        timer->expire();
        timer->fire();
    }

    auto factory = std::make_shared<RecordingTest::FakeFactory>();
    Recording::Session session(factory);
    Recording::Configuration recording;
    recording.voiceDeviceID = QStringLiteral("SYSTEM_DEFAULT");
    recording.outputDirectory = QUrl::fromLocalFile(QStringLiteral("/rec"));
    recording.filenamePrefix = QStringLiteral("Take");
    QFuture<void> started = session.start(recording);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return started.isFinished(); })) << "Record waits for the calendar";
    EXPECT_EQ(session.state().kind, Recording::State::recording);
    QFuture<QUrl> stopped = session.stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stopped.isFinished(); })) << "Done waits for the calendar";
    EXPECT_EQ(stopped.result(), QUrl::fromLocalFile(QStringLiteral("/rec/Take.mp4")));
    EXPECT_TRUE(panels.shown.isEmpty());

    // Taken before the release, so the wait below needs a check that finishes after it. No further
    // tick is fired: the check asked for during the hang has to run by itself.
    const int given = checks;
    hanging->release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return checks > given; }));
    EXPECT_FALSE(service().lastError());
    // The clock has not moved, so the meeting is still 8 seconds away when its answer is finally
    // used.
    ASSERT_EQ(panels.shown.size(), 1);
    EXPECT_EQ(panels.shown.first().eventIdentifier, QStringLiteral("late"));
}

// The test meeting's title contains its identifier, so the whole message is compared: a logged
// title would add the word Meeting before uid-42. The time shown is the meeting's 7 seconds less
// the clock's 0.
TEST_F(MeetingMonitor, TheLogNamesTheEventNotItsTitle)
{
    const TestSupport::LogCapture log("CalendarManager");
    calendar->meetings = {meeting(QStringLiteral("uid-42"), 7)};
    start();

    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_EQ(log.messages().first(), QStringLiteral("Meeting detected: uid-42 (starts in 7s)"));
}

} // namespace
