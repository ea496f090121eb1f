/*
 * Checks how Analytics hands reports to its sinks and how two of those sinks turn them into client
 * calls. The preference is asked when a report is made; if it is off, the report reaches no sink.
 * Otherwise the report is delivered on the main thread to the sinks in list order, so a test has
 * to wait or flush that thread before it reads what was recorded. The tests on the shared instance
 * depend on its being put back after a replacement.
 */
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/Analytics/CrashBreadcrumbSink.h"
#include "Utilities/Analytics/UsageSignalSink.h"

#include "TestSupport/LogCapture.h"

#include "Core/MainThread.h"
#include "TestSupport/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <thread>

using Parameters = Sink::Parameters;

namespace {

// One call as a sink received it, with the sink's name and whether it came
// on the main thread.
struct Received {
    QString sink;
    QString kind;
    QString name;
    // Empty for a "track" call, which carries no message.
    QString message;
    Parameters parameters;
    bool onMainThread = false;
};

// Holds the calls of all sinks in one list, so that the order between sinks can be checked too.
// The lock keeps the list intact even if a report should arrive on a worker thread, which is what
// some tests are there to notice.
class Journal {
public:
    void add(Received received)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(received));
    }
    // Returns a copy made under the lock, so a test can walk it while further reports come in.
    std::vector<Received> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    // Takes the lock through entries(), so it must not be called with m_mutex already held.
    size_t size() const { return entries().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<Received> m_entries;
};

class RecordingSink final : public Sink {
public:
    RecordingSink(QString name, Journal& journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }
    void track(const QString& name, const Parameters& parameters) override
    {
        // The thread is noted during the call itself, since it cannot be told from the entry later
        // on.
        m_journal.add({m_name, QStringLiteral("track"), name, {}, parameters, Core::isMainThread()});
    }
    void trackError(const QString& id, const QString& message, const Parameters& parameters) override
    {
        m_journal.add({m_name, QStringLiteral("error"), id, message, parameters, Core::isMainThread()});
    }

private:
    QString m_name;
    // Not owned: the journal has to outlive the sink.
    Journal& m_journal;
};

class Switch final : public Analytics::PreferenceSource {
public:
    bool sendAnalytics() const override { return on; }
    // Starts off, so a test that expects reports must turn it on first. Atomic, so that it can be
    // read on the thread making a report while another one changes it.
    std::atomic<bool> on = false;
};

// Has no lock, unlike Journal, so send() has to come on the thread that reads the list.
class RecordingUsageClient final : public UsageAnalyticsClient {
public:
    struct Sent {
        QString name;
        QMap<QString, QString> parameters;
    };
    void initialize(const QString&) override { }
    void send(const QString& name, const QMap<QString, QString>& parameters) override
    {
        sent.push_back({name, parameters});
    }
    std::vector<Sent> sent;
};

class RecordingCrashClient final : public CrashReportClient {
public:
    void start(const Options&) override { }
    void addBreadcrumb(const Breadcrumb& breadcrumb) override { breadcrumbs.push_back(breadcrumb); }
    std::vector<Breadcrumb> breadcrumbs;
};

// Everything posted to the main thread before this call has run once it
// returns true.
void flushMainThread()
{
    bool flushed = false;
    // Relies on the main thread running posted calls in the order they were posted, which puts
    // this one behind the reports made earlier.
    Core::postToMain([&] { flushed = true; });
    // A failed ASSERT leaves only this helper. The calling test records the failure and carries
    // on.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return flushed; }));
}

class AnalyticsGate : public ::testing::Test {
protected:
    // Declared before analytics, so that it exists when the sinks take their reference and is
    // destroyed after analytics.
    Journal journal;
    // Shared with analytics, so a test can flip the switch after construction.
    std::shared_ptr<Switch> preference = std::make_shared<Switch>();
    Analytics analytics{{std::make_shared<RecordingSink>(QStringLiteral("first"), journal),
                            std::make_shared<RecordingSink>(QStringLiteral("second"), journal)},
        preference};
};

} // namespace

// Leaves the switch in its starting position, off, and runs one check for several event names, to
// show that no name is let through as an exception.
class AnalyticsGateOff : public AnalyticsGate, public ::testing::WithParamInterface<const char*> { };

TEST_P(AnalyticsGateOff, SendsNothingAndLogsTheSkip)
{
    const QString name = QString::fromLatin1(GetParam());
    TestSupport::LogCapture log("orvanta.analytics");

    analytics.track(name, {{QStringLiteral("analyticsEnabled"), QStringLiteral("false")}});
    // Without the flush the journal could be empty merely because a posted report had not run yet,
    // and the check below would prove nothing.
    flushMainThread();

    EXPECT_EQ(journal.size(), 0u);
    // ElementsAre asks for exactly this one message, so a second skip line would fail as well.
    EXPECT_THAT(log.messages(),
        ::testing::ElementsAre(QStringLiteral("ANALYTICS: Skipped due to user preference. Event ") + name));
}

// The launch and the switch's own change are held back too: with the switch
// off, nothing at all leaves the application.
INSTANTIATE_TEST_SUITE_P(AnyName, AnalyticsGateOff,
    ::testing::Values("App_launched", "App_Settings_Analytics_changed", "App_Transcript_completed"));

TEST_F(AnalyticsGate, ErrorsWithTheSwitchOffReachNoSinkAndLogNothing)
{
    TestSupport::LogCapture log("orvanta.analytics");

    analytics.trackError(QStringLiteral("dictation-failed"), QStringLiteral("The microphone is busy."), {});
    flushMainThread();

    EXPECT_EQ(journal.size(), 0u);
    // Unlike track(), an error that is held back leaves no skip message in the log.
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(AnalyticsGate, WithTheSwitchOnEverySinkGetsEachReportInOrderOnTheMainThread)
{
    preference->on = true;
    const Parameters parameters{{QStringLiteral("category"), QStringLiteral("file")}};

    analytics.track(QStringLiteral("App_Transcript_completed"), parameters);
    analytics.trackError(QStringLiteral("transcription-failed"), QStringLiteral("No audio track."), parameters);
    // Two reports to two sinks make 4 entries. The ASSERT also guards the indexing below.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return journal.size() == 4; }));

    const auto entries = journal.entries();
    // Both sinks get the first report before either gets the second: entries 0 and 1 are the track
    // call, 2 and 3 the error.
    const std::vector<std::pair<QString, QString>> order{{QStringLiteral("first"), QStringLiteral("track")},
        {QStringLiteral("second"), QStringLiteral("track")}, {QStringLiteral("first"), QStringLiteral("error")},
        {QStringLiteral("second"), QStringLiteral("error")}};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(entries[i].sink, order[i].first) << i;
        EXPECT_EQ(entries[i].kind, order[i].second) << i;
        EXPECT_EQ(entries[i].parameters, parameters) << i;
        EXPECT_TRUE(entries[i].onMainThread) << i;
    }
    EXPECT_EQ(entries[0].name, QStringLiteral("App_Transcript_completed"));
    EXPECT_EQ(entries[2].name, QStringLiteral("transcription-failed"));
    EXPECT_EQ(entries[2].message, QStringLiteral("No audio track."));
}

TEST_F(AnalyticsGate, ReportsFromAWorkerArriveOnTheMainThreadInCallOrder)
{
    preference->on = true;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            analytics.track(QStringLiteral("App_Main_openFile_clicked"), {{QStringLiteral("n"), QString::number(i)}});
    });
    // After the join all 20 calls have been made, and 20 reports to two sinks give the 40 entries
    // waited for.
    worker.join();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return journal.size() == 40; }));

    const auto entries = journal.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(entries[i].onMainThread);
        // Each report fills two neighbouring entries, so integer division gives its number:
        // entries 6 and 7 both hold n = 3.
        EXPECT_EQ(entries[i].parameters.value(QStringLiteral("n")), QString::number(i / 2)) << i;
    }
}

TEST_F(AnalyticsGate, TheSwitchIsReadAtEachCall)
{
    preference->on = true;
    analytics.track(QStringLiteral("App_Settings_Analytics_changed"));
    // The first report still arrives even if its delivery comes after this line, because the
    // switch counts at the time of the call and not at delivery.
    preference->on = false;
    analytics.track(QStringLiteral("App_Main_dictate_clicked"));
    flushMainThread();

    const auto entries = journal.entries();
    // Two entries are one report at two sinks; the second report would have made it four.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, QStringLiteral("App_Settings_Analytics_changed"));
    EXPECT_EQ(entries[1].name, QStringLiteral("App_Settings_Analytics_changed"));
}

TEST(AnalyticsErrorReport, ReachesTheClientsAsTheErrorSignalAndAnErrorBreadcrumb)
{
    auto usage = std::make_shared<RecordingUsageClient>();
    auto crash = std::make_shared<RecordingCrashClient>();
    auto preference = std::make_shared<Switch>();
    preference->on = true;
    Analytics analytics(
        {std::make_shared<UsageSignalSink>(usage), std::make_shared<CrashBreadcrumbSink>(crash)}, preference);
    const QString message = QStringLiteral("Could not start the recorder.");
    // The caller fills the two reserved error keys itself, to show whose values win in each
    // client.
    const Parameters callerParameters{{QStringLiteral("mode"), QStringLiteral("push")},
        {UsageAnalyticsClient::errorIdKey, QStringLiteral("spoofed")},
        {UsageAnalyticsClient::errorMessageKey, QStringLiteral("spoofed too")}};

    analytics.trackError(QStringLiteral("dictation-failed"), message, callerParameters);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !usage->sent.empty() && !crash->breadcrumbs.empty(); }));

    ASSERT_EQ(usage->sent.size(), 1u);
    EXPECT_EQ(usage->sent[0].name, UsageAnalyticsClient::errorOccurredSignal);
    // In the usage signal the real id and message replace the caller's values under the reserved
    // keys, and "mode" passes through unchanged.
    const QMap<QString, QString> expected{{QStringLiteral("mode"), QStringLiteral("push")},
        {UsageAnalyticsClient::errorIdKey, QStringLiteral("dictation-failed")},
        {UsageAnalyticsClient::errorMessageKey, message}};
    EXPECT_EQ(usage->sent[0].parameters, expected);

    ASSERT_EQ(crash->breadcrumbs.size(), 1u);
    // The breadcrumb keeps the caller's parameters as given, reserved keys included, because the
    // real id and message travel in its text, joined by a colon.
    const CrashReportClient::Breadcrumb breadcrumb{CrashReportClient::Level::error, QStringLiteral("error"),
        QStringLiteral("dictation-failed: ") + message, callerParameters};
    EXPECT_EQ(crash->breadcrumbs[0], breadcrumb);
}

TEST(AnalyticsSignal, ReachesTheClientsAsItselfAndAnInfoBreadcrumb)
{
    auto usage = std::make_shared<RecordingUsageClient>();
    auto crash = std::make_shared<RecordingCrashClient>();
    const Parameters parameters{{QStringLiteral("segmentCount"), QStringLiteral("12")}};

    // The sinks are called directly, without Analytics in between, so no switch is asked and the
    // result can be read at once without waiting.
    UsageSignalSink(usage).track(QStringLiteral("App_Transcript_completed"), parameters);
    CrashBreadcrumbSink(crash).track(QStringLiteral("App_Transcript_completed"), parameters);

    ASSERT_EQ(usage->sent.size(), 1u);
    EXPECT_EQ(usage->sent[0].name, QStringLiteral("App_Transcript_completed"));
    EXPECT_EQ(usage->sent[0].parameters, parameters);
    ASSERT_EQ(crash->breadcrumbs.size(), 1u);
    const CrashReportClient::Breadcrumb breadcrumb{CrashReportClient::Level::info, QStringLiteral("analytics"),
        QStringLiteral("App_Transcript_completed"), parameters};
    EXPECT_EQ(crash->breadcrumbs[0], breadcrumb);
}

TEST(AnalyticsInstance, IsSwitchedOffUntilTheApplicationProvidesTheSetting)
{
    TestSupport::LogCapture log("orvanta.analytics");
    // This is the instance shared by the whole process, so a test that replaces it must restore
    // it, or the result here would depend on the order of the tests.
    Analytics::instance().track(QStringLiteral("App_launched"));
    EXPECT_THAT(log.messages(),
        ::testing::ElementsAre(QStringLiteral("ANALYTICS: Skipped due to user preference. Event App_launched")));
}

TEST(AnalyticsInstance, CanBeReplacedForTests)
{
    Journal journal;
    auto preference = std::make_shared<Switch>();
    preference->on = true;
    // The former instance is handed back and belongs to this test until the last line returns it.
    auto previous = Analytics::replaceInstance(std::make_unique<Analytics>(
        Analytics::SinkList{std::make_shared<RecordingSink>(QStringLiteral("only"), journal)}, preference));

    Analytics::instance().track(QStringLiteral("App_Main_dictate_clicked"));
    // EXPECT and not ASSERT: leaving the test here would skip the restore and keep an instance
    // whose sink refers to a destroyed journal.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return journal.size() == 1; }));

    // Has to happen while journal is still in scope, since the replaced instance's sink refers to
    // it.
    Analytics::replaceInstance(std::move(previous));
}
