#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Services/PendingSends.h"
#include "Features/Integrations/Services/Service.h"
#include "Services/Notifications/Notifications.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "../../Models/Settings/UsageRecorder.h"
#include "../../Services/Notifications/FakeNotificationCenter.h"
#include "IntegrationsTesting.h"

#include "TestSupport/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>

using namespace Integrations;
using namespace IntegrationsTesting;
using Route = LoopbackHttpServer::Route;

namespace {

Route status(int code)
{
    Route route;
    route.status = code;
    route.reason = "Status";
    route.body = code >= 300 ? QByteArray("secret server details") : QByteArray();
    return route;
}

Store::LinkableJob fixtureJob()
{
    const QUuid anna = QUuid::createUuid();
    Store::StoredJob stored;
    stored.id = QStringLiteral("job");
    stored.tags = {{anna, QStringLiteral("Anna"), 0}};
    stored.segments = {
        storedSegment(QStringLiteral("s1"), 0, 5000, QStringLiteral("Hello there."), anna, QStringLiteral("Intro")),
        storedSegment(QStringLiteral("s2"), 5000, 65000, QStringLiteral("Numbers & \"quotes\" / slashes"),
            QUuid(QStringLiteral("6f1a2b3c-4d5e-4f60-8172-839405a6b7c8")), QStringLiteral(""),
            QStringLiteral("check the figures")),
        storedSegment(QStringLiteral("s3"), 65000, 3'723'000, QStringLiteral("Ünïcödé 中文 😀")),
    };
    Store::LinkableJob::Unjoined unjoined;
    return Store::LinkableJob::build(nullptr, stored, &unjoined);
}

class IntegrationServiceTest : public ::testing::Test {
protected:
    IntegrationServiceTest()
    {
        QDir(vault()).mkpath(QStringLiteral("."));
    }
    ~IntegrationServiceTest() override { waitForSends(); }

    void waitForSends() { EXPECT_TRUE(TestSupport::waitUntil([&] { return !service.isSending(); }, std::chrono::seconds(30))); }

    QString vault() const { return m_dir.filePath(QStringLiteral("vault")); }
    QStringList notes() const
    {
        return QDir(vault()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The channel's end on this thread: nothing, or the reason it failed.
    std::exception_ptr outcome(Core::Channel<Service::Sent> channel)
    {
        QObject receiver;
        bool ended = false;
        std::exception_ptr failure;
        channel.onReceive(
            &receiver, [](const Service::Sent&) {},
            [&](std::exception_ptr error) {
                failure = error;
                ended = true;
            });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return ended; }, std::chrono::seconds(30)));
        return failure;
    }

    QDateTime nextTime()
    {
        std::lock_guard lock(m_timesLock);
        return m_times.size() > 1 ? m_times.takeFirst() : m_times.first();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    InMemoryKeyStore keys;
    Integrations::Settings settings{*store, &keys};
    UsageRecorder usage;
    LoopbackHttpServer server;
    RecordedWaits waits;
    std::mutex m_timesLock;
    QList<QDateTime> m_times{QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 250), QTimeZone::utc())};
    // One round per send: the tests of later rounds make their own service.
    Service service{{{std::chrono::seconds(60), waits.waiter()}, [this] { return nextTime(); }, QString(), {}}};
};

TEST_F(IntegrationServiceTest, ATranscriptWithoutSpeechGoesNowhere)
{
    settings.setObsidian(ObsidianConfig{vault(), QString()});
    settings.setZapier(ZapierConfig{server.url(QStringLiteral("/zap"))});
    Store::StoredJob stored;
    stored.id = QStringLiteral("silent");
    Store::LinkableJob::Unjoined unjoined;
    for (const QList<Store::StoredSegment>& segments :
        {QList<Store::StoredSegment>{}, QList<Store::StoredSegment>{storedSegment(QStringLiteral("s1"), 0, 900, QStringLiteral(" "))}}) {
        stored.segments = segments;
        service.sendToAllConfigured(Store::LinkableJob::build(nullptr, stored, &unjoined), QStringLiteral("Quiet"), settings);
        waitForSends();
    }

    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(notes(), QStringList());
}

TEST_F(IntegrationServiceTest, AFailingProviderNeverStopsTheNextAndReportsNoDetails)
{
    settings.setObsidian(ObsidianConfig{vault(), QString()});
    settings.setZapier(ZapierConfig{server.url(QStringLiteral("/zap?token=abc"))});
    server.answerNext(status(500));
    server.answerNext(status(500));
    usage.clear();
    TestSupport::LogCapture log("orvanta.Integrations.Service");

    service.sendToAllConfigured(fixtureJob(), QStringLiteral("Weekly sync"), settings);
    // What the user changes meanwhile applies to the next send only.
    settings.clearConfiguration(Provider::obsidian);
    waitForSends();

    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(waits.waits.size(), 1u);
    EXPECT_EQ(notes(), QStringList{QStringLiteral("Weekly sync.md")});
    QFile note(vault() + QStringLiteral("/Weekly sync.md"));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(note.readAll()),
        QStringLiteral("**[0:00 - 0:05]** Hello there.\n\n**[0:05 - 1:05]** Numbers \\& \"quotes\" / slashes\n\n"
                       "**[1:05 - 1:02:03]** Ünïcödé 中文 😀"));

    // The destinations are served side by side, so their reports come in
    // either order.
    QList<UsageReport> reports = usage.reports();
    reports.removeIf([](const UsageReport& report) { return !report.name.startsWith(u"App_Integrations_"); });
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports.contains(UsageReport{QStringLiteral("App_Integrations_send_failed"),
        {{QStringLiteral("provider"), QStringLiteral("zapier")},
            {QStringLiteral("error"), QStringLiteral("maxRetriesReached")},
            {QStringLiteral("status"), QStringLiteral("500")}}}));
    EXPECT_TRUE(reports.contains(UsageReport{
        QStringLiteral("App_Integrations_send_success"), {{QStringLiteral("provider"), QStringLiteral("obsidian")}}}));
    const QList<UsageReport> errors = usage.errorReports();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].name, QStringLiteral("integration-send-failed"));

    // Nothing the user sent or the server said leaves in a report or a line.
    QStringList everything = log.messages();
    for (const UsageReport& report : reports + errors)
        everything += report.parameters.values();
    ASSERT_EQ(log.messages().size(), 4) << log.messages().join(u'|').toStdString();
    EXPECT_EQ(log.messages()[0], QStringLiteral("Sending to 2 configured provider(s)"));
    EXPECT_EQ(log.messages().filter(QStringLiteral("Failed to send to Zapier: ")).size(), 1);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Successfully sent to Obsidian")));
    for (const QString& text : everything) {
        for (const char* secret : {"secret server details", "token=abc", "/zap", "Weekly", "Hello"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << text.toStdString();
    }
}

TEST_F(IntegrationServiceTest, TheSegmentsPayloadHasTheDocumentedShape)
{
    settings.setZapier(ZapierConfig{server.url(QStringLiteral("/zap"))});
    server.answerNext(status(200));
    EXPECT_FALSE(outcome(service.send(Provider::zapier, fixtureJob(), QStringLiteral("Weekly sync"), settings)));
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray body = server.requests().first().body;

    QFile golden(QStringLiteral(GOLDEN_DIR "/webhook_segments.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    QJsonObject expected = jsonOf(golden.readAll());
    const QJsonObject sent = jsonOf(body);
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    EXPECT_TRUE(iso.match(sent.value(QStringLiteral("timestamp")).toString()).hasMatch()) << body.toStdString();
    expected.insert(QStringLiteral("timestamp"), sent.value(QStringLiteral("timestamp")));
    EXPECT_EQ(sent, expected) << body.toStdString();
    // Pretty-printed with its keys in order.
    EXPECT_EQ(body, QJsonDocument(sent).toJson(QJsonDocument::Indented));
}

TEST_F(IntegrationServiceTest, ATestSendsItsOwnTranscriptWithoutTheTitleFormat)
{
    settings.setTitleFormat(TitleFormat::datePrefix);
    server.answerNext(status(200));
    EXPECT_FALSE(outcome(service.testConnection(N8nConfig{server.url(QStringLiteral("/n8n"))}, settings)));
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject sent = jsonOf(server.requests().first().body);
    EXPECT_EQ(sent.value(QStringLiteral("title")).toString(), QStringLiteral("Orvanta Test"));
    EXPECT_EQ(sent.value(QStringLiteral("segments")).toArray(),
        QJsonDocument::fromJson(R"([{"id": "test-1", "start_time_ms": 0, "end_time_ms": 5000, "tag": "default",
            "text": "This is a test transcription from Orvanta to verify the integration is working correctly."}])")
            .array());

    // The Obsidian test writes no note.
    EXPECT_FALSE(outcome(service.testConnection(ObsidianConfig{vault(), QStringLiteral("Notes")}, settings)));
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_TRUE(QDir(vault()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(IntegrationServiceTest, AnUnusableAddressFailsBeforeAnyRequest)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral(" \n"), QStringLiteral("Zapier is not configured.")},
        {QStringLiteral("http://example.com/hook"), QStringLiteral("Invalid URL: http://example.com/hook")},
        {QStringLiteral("https://exa mple.com"), QStringLiteral("Invalid URL: https://exa mple.com")},
    };
    for (const auto& [address, message] : cases) {
        settings.setZapier(ZapierConfig{address});
        const std::exception_ptr failure
            = outcome(service.send(Provider::zapier, fixtureJob(), QStringLiteral("T"), settings));
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const IntegrationError& error) {
            EXPECT_EQ(error.userMessage(), message);
        }
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(IntegrationServiceTest, EachRoundTakesTheDateOfItsOwnTurn)
{
    const LocalZone zone("UTC");
    m_times = {QDateTime(QDate(2025, 3, 14), QTime(23, 59, 59), QTimeZone::utc()),
        QDateTime(QDate(2025, 3, 14), QTime(23, 59, 59), QTimeZone::utc()),
        QDateTime(QDate(2025, 3, 15), QTime(0, 0, 1), QTimeZone::utc())};
    settings.setTitleFormat(TitleFormat::dateSuffix);
    settings.setPayloadType(PayloadType::fullTranscript);
    settings.setZapier(ZapierConfig{server.url(QStringLiteral("/zap"))});
    server.answerNext(status(503));
    server.answerNext(status(503));
    server.answerNext(status(200));
    Service retrying{{{std::chrono::seconds(60), waits.waiter()}, [this] { return nextTime(); }, QString(),
        {std::chrono::seconds(30)}}};
    retrying.sendToAllConfigured(fixtureJob(), QStringLiteral("Weekly"), settings);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.requests().size() == 3 && !retrying.isSending(); }));

    ASSERT_EQ(server.requests().size(), 3);
    const QJsonObject first = jsonOf(server.requests()[0].body);
    const QJsonObject last = jsonOf(server.requests()[2].body);
    EXPECT_EQ(first.value(QStringLiteral("title")).toString(), QStringLiteral("Weekly - 2025-03-14"));
    EXPECT_EQ(last.value(QStringLiteral("title")).toString(), QStringLiteral("Weekly - 2025-03-15"));
    EXPECT_EQ(last.value(QStringLiteral("text")).toString(),
        QStringLiteral("Hello there.\n\nNumbers & \"quotes\" / slashes\n\nÜnïcödé 中文 😀"));
    EXPECT_FALSE(last.contains(QStringLiteral("segments")));
}

TEST_F(IntegrationServiceTest, CancellingEndsASendInItsWait)
{
    settings.setZapier(ZapierConfig{server.url(QStringLiteral("/zap"))});
    server.answerNext(status(503));
    std::atomic<bool> waiting = false;
    Service waitsLong{{{std::chrono::seconds(60),
                           [&](std::chrono::milliseconds, std::stop_token stop) {
                               waiting = true;
                               std::mutex mutex;
                               std::condition_variable_any wake;
                               std::unique_lock lock(mutex);
                               wake.wait(lock, stop, [] { return false; });
                               return false;
                           }},
        {}}};
    auto channel = waitsLong.send(Provider::zapier, fixtureJob(), QStringLiteral("T"), settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return waiting.load(); }));
    waitsLong.cancelAll();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(channel.isEnded());
}

// Automatic sends as the user meets them when a destination misbehaves.
class AutomaticSendTest : public IntegrationServiceTest {
protected:
    AutomaticSendTest()
    {
        auto center = std::make_unique<FakeNotificationCenter>();
        m_center = center.get();
        m_previousNotifications = Notifications::replaceShared(std::make_unique<Notifications>(std::move(center)));
    }
    ~AutomaticSendTest() override { Notifications::replaceShared(std::move(m_previousNotifications)); }

    QString pendingFile() const { return m_dir.filePath(QStringLiteral("data/integrations-pending.json")); }
    std::unique_ptr<Service> makeService()
    {
        return std::make_unique<Service>(Service::Options{{std::chrono::seconds(60), waits.waiter()}, {},
            pendingFile(), {std::chrono::seconds(30), std::chrono::minutes(2)}});
    }

    FakeNotificationCenter* m_center = nullptr;
    std::unique_ptr<Notifications> m_previousNotifications;
};

TEST_F(AutomaticSendTest, AHangingWebhookHoldsUpNoOtherAndWhatQuittingCutShortIsFinishedAtTheNextStart)
{
    Route hanging;
    hanging.held = true;
    server.answerNext(hanging);
    settings.setZapier(ZapierConfig{server.url(QStringLiteral("/zap"))});
    settings.setObsidian(ObsidianConfig{vault(), QString()});
    auto first = makeService();
    first->sendToAllConfigured(fixtureJob(), QStringLiteral("Standup"), settings);

    // The note is written while the webhook still hangs.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return notes() == QStringList{QStringLiteral("Standup.md")}; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.heldAnswers() == 1; }));
    // What a crash now would leave: the webhook's send, waiting on disk.
    QList<PendingSends::Entry> pending;
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        pending = PendingSends(pendingFile()).load();
        return pending.size() == 1;
    }));
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().provider, Provider::zapier);
    EXPECT_EQ(pending.first().title, QStringLiteral("Standup"));
    EXPECT_EQ(pending.first().segments.size(), 3);

    // Quitting stops it and keeps it.
    first->cancelAll();
    first.reset();
    EXPECT_EQ(PendingSends(pendingFile()).load().size(), 1);

    // The next start finishes it, once.
    server.route(QStringLiteral("/zap"), status(200));
    auto next = makeService();
    next->resumePending(settings);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !next->isSending(); }));
    QList<QJsonObject> arrived;
    for (const LoopbackHttpServer::Capture& request : server.requests()) {
        if (request.complete && request.body.contains("Standup") && request.bodyLength > 0)
            arrived.append(jsonOf(request.body));
    }
    ASSERT_FALSE(arrived.isEmpty());
    EXPECT_EQ(arrived.last().value(QStringLiteral("title")).toString(), QStringLiteral("Standup"));
    EXPECT_EQ(arrived.last().value(QStringLiteral("segments")).toArray().size(), 3);
    EXPECT_EQ(notes(), QStringList{QStringLiteral("Standup.md")}) << "the note is not written again";
    EXPECT_TRUE(PendingSends(pendingFile()).load().isEmpty());
    EXPECT_FALSE(QFile::exists(pendingFile()));
    next->resumePending(settings);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !next->isSending(); }));
    EXPECT_EQ(server.requests().size(), 2) << "nothing is sent twice";
    EXPECT_TRUE(m_center->posted().isEmpty());
    server.releaseHeldAnswers();
}

struct FailureCase {
    const char* name;
    int status;
    int requests; // every attempt of every round
    std::vector<std::chrono::milliseconds> serviceWaits; // the back-off between rounds
    const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class AutomaticFailureTest : public AutomaticSendTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(AutomaticFailureTest, IsTriedAgainOnlyWhileItMayPassThenNamedInANotification)
{
    const FailureCase& c = GetParam();
    server.route(QStringLiteral("/zap"), status(c.status));
    settings.setZapier(ZapierConfig{server.url(QStringLiteral("/zap"))});
    auto sending = makeService();
    sending->sendToAllConfigured(fixtureJob(), QStringLiteral("Standup"), settings);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !sending->isSending(); }));

    EXPECT_EQ(server.requestCount(), c.requests);
    std::vector<std::chrono::milliseconds> backOff;
    for (const std::chrono::milliseconds wait : waits.waits) {
        if (wait >= std::chrono::seconds(2))
            backOff.push_back(wait);
    }
    EXPECT_EQ(backOff, c.serviceWaits);
    const QList<NotificationRequest> posted = m_center->posted();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().title, QStringLiteral("Could not send to Zapier"));
    EXPECT_TRUE(posted.first().body.startsWith(QStringLiteral("\u201CStandup\u201D did not reach Zapier. ")))
        << posted.first().body.toStdString();
    EXPECT_TRUE(posted.first().body.contains(QString::fromUtf8(c.reason))) << posted.first().body.toStdString();
    EXPECT_TRUE(PendingSends(pendingFile()).load().isEmpty()) << "a send that failed for good is not kept";
}

INSTANTIATE_TEST_SUITE_P(Table, AutomaticFailureTest,
    ::testing::Values(
        FailureCase{"serverTrouble", 500, 6, {std::chrono::seconds(30), std::chrono::minutes(2)}, "Maximum retries reached"},
        FailureCase{"refused", 404, 1, {}, "404"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of pending sends that cannot be read whole is kept beside itself,
// as it was, and named in the log; what could be read still goes on, and
// the next change writes a sound file without touching the kept one.
TEST(PendingSendsFile, ADamagedFileIsKeptAsideAndLogged)
{
    const QByteArray good = R"({"id":"6f1a2b3c-4d5e-4f60-8172-839405a6b7c8","provider":"zapier","title":"Standup",)"
                            R"("transcript":"Hello there.","segments":[]})";
    struct Damage {
        const char* name;
        QByteArray bytes;
        qsizetype readable;
    };
    const QList<Damage> damages{
        {"noJson", QByteArray("\x13garbage\xff"), 0},
        {"cutShort", "[" + good.left(40), 0},
        {"noList", good, 0},
        {"oneUnknownSend", "[" + good + R"(,{"id":"1f1a2b3c-4d5e-4f60-8172-839405a6b7c8","provider":"fax"}])", 1},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("integrations-pending.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damage.bytes);
        file.close();
        TestSupport::LogCapture log("orvanta.Integrations.PendingSends");

        PendingSends pending(path);
        EXPECT_EQ(pending.load().size(), damage.readable);

        const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("integrations-pending.json.bad-*")});
        ASSERT_EQ(kept.size(), 1) << QDir(dir.path()).entryList().join(u' ').toStdString();
        QFile aside(dir.filePath(kept.first()));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damage.bytes);
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().first().contains(kept.first())) << log.messages().first().toStdString();

        pending.add({QUuid::createUuid(), Provider::make, QStringLiteral("Next"), QString(), {}});
        EXPECT_EQ(PendingSends(path).load().size(), damage.readable + 1);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("integrations-pending.json.bad-*")}), kept);
        EXPECT_EQ(log.messages().size(), 1) << "a sound file is read in silence";
    }
}

} // namespace
