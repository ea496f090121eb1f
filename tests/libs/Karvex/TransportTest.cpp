#include "Transport/HTTPClient.h"
#include "Transport/SSEStreamAdapter.h"

#include "Karvex/Error.h"

#include "Brelin/HttpExchange.h"
#include "ScriptedEngine.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <future>
#include <limits>
#include <random>

using namespace std::chrono_literals;
using Block = Karvex::SSEStreamAdapter::Block;

namespace {

// What one streamed request gave: the status, the lines until the end,
// the blocks an engine assembles from them, and how the lines ended.
struct Reading {
    int status = 0;
    QStringList lines;
    QList<Block> blocks;
    std::exception_ptr failure;
};

class KarvexTransport : public ::testing::Test {
protected:
    // Runs `work` on a worker, as engines call the transport, while this
    // thread serves the loopback server.
    template <typename F> auto offMain(F work) -> decltype(work())
    {
        auto future = std::async(std::launch::async, std::move(work));
        const bool done = TestSupport::waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 60s);
        EXPECT_TRUE(done) << "the transport call did not return";
        return future.get();
    }

    Karvex::HTTPRequest request(const QString& path = QStringLiteral("/events")) const
    {
        Karvex::HTTPRequest request;
        request.url = QUrl(m_server.url(path));
        request.body = "{\"stream\":true}";
        return request;
    }

    // bytes, then lines, then blocks, on a worker.
    Reading read(Karvex::HTTPRequest request)
    {
        return offMain([this, request] {
            Reading reading;
            Karvex::HTTPTransport::Bytes answer = m_client.bytes(request);
            reading.status = answer.response.status;
            Core::Channel<QString> lines = Karvex::HTTPClient::lines(answer.body);
            Karvex::SSEStreamAdapter adapter;
            try {
                while (std::optional<QString> line = lines.next()) {
                    reading.lines.append(*line);
                    if (!line->isEmpty())
                        adapter.append(*line);
                    else if (std::optional<Block> block = adapter.consumeCompletedBlock())
                        reading.blocks.append(*block);
                }
                if (std::optional<Block> block = adapter.consumeCompletedBlock())
                    reading.blocks.append(*block);
            } catch (...) {
                reading.failure = std::current_exception();
            }
            return reading;
        });
    }

    LoopbackHttpServer::Route events(const QByteArray& body) const
    {
        LoopbackHttpServer::Route route;
        route.body = body;
        route.extraHeaders = "Content-Type: text/event-stream\r\n";
        return route;
    }

    // Every line of a body that ends in LF, split on LF alone.
    static QStringList linesOf(const QByteArray& body)
    {
        QStringList lines;
        for (const QByteArray& line : body.chopped(1).split('\n'))
            lines.append(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line));
        return lines;
    }

    LoopbackHttpServer m_server;
    Karvex::HTTPClient m_client;
};

const QByteArray shortEvents = ": keep-alive\r\n"
                               "event: message\r\n"
                               "data: \xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\r\n"
                               "\r\n"
                               "data: second\n"
                               "data: line\n"
                               "\n";

const QList<Block> shortBlocks{Block{QStringLiteral("message"), QStringLiteral("\u3053\u3093\u306b\u3061\u306f")},
    Block{std::nullopt, QStringLiteral("second\nline")}};

TEST_F(KarvexTransport, AnEventBodyCutAtAnyByteGivesTheSameLinesAndBlocks)
{
    for (qint64 cut = 1; cut < shortEvents.size(); ++cut) {
        LoopbackHttpServer::Route route = events(shortEvents);
        route.cutAt = {cut};
        m_server.answerNext(route);
        const Reading reading = read(request());
        SCOPED_TRACE(cut);
        EXPECT_EQ(reading.status, 200);
        EXPECT_FALSE(reading.failure);
        EXPECT_EQ(reading.lines, linesOf(shortEvents));
        EXPECT_EQ(reading.blocks, shortBlocks);
    }
}

TEST_F(KarvexTransport, ALongEventBodyInManyPiecesArrivesWhole)
{
    QByteArray body;
    QList<Block> expected;
    QList<qint64> inside; // offsets inside a character or a "data:" field
    for (int i = 0; i < 60; ++i) {
        const QByteArray text = "\xe5\x8f\xa5 " + QByteArray::number(i) + " \xe2\x80\x94 caf\xc3\xa9";
        body += "event: delta\r\n";
        inside.append(body.size() + 2); // "da|ta:"
        body += "data: ";
        inside.append(body.size() + 1); // inside the first ideograph
        body += text + "\r\n\r\n";
        expected.append(Block{QStringLiteral("delta"), QString::fromUtf8(text)});
    }
    std::mt19937 random(20261217);
    for (int split = 0; split < 200; ++split) {
        QList<qint64> cuts{inside[random() % inside.size()]};
        const int more = 1 + int(random() % 12);
        for (int i = 0; i < more; ++i)
            cuts.append(1 + qint64(random() % (body.size() - 1)));
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        LoopbackHttpServer::Route route = events(body);
        route.cutAt = cuts;
        route.chunked = split % 2 == 1;
        m_server.answerNext(route);
        const Reading reading = read(request());
        SCOPED_TRACE(split);
        ASSERT_FALSE(reading.failure);
        ASSERT_EQ(reading.blocks, expected);
    }
}

TEST_F(KarvexTransport, AChunkedBodyGivesTheSameLines)
{
    LoopbackHttpServer::Route route = events(shortEvents);
    route.chunked = true;
    route.cutAt = {5, 20, 21, 40};
    m_server.answerNext(route);
    const Reading reading = read(request());
    EXPECT_FALSE(reading.failure);
    EXPECT_EQ(reading.lines, linesOf(shortEvents));
    EXPECT_EQ(reading.blocks, shortBlocks);
}

TEST_F(KarvexTransport, FailedAndRedirectingStatusesComeBackAsAnswers)
{
    m_server.route(QStringLiteral("/elsewhere"), events("data: followed\n\n"));
    for (const int status : {500, 307, 404}) {
        SCOPED_TRACE(status);
        const int before = m_server.requestCount();
        LoopbackHttpServer::Route route{status, "Status", "{\"error\":{\"message\":\"boom\"}}"};
        route.extraHeaders = "Location: " + m_server.url(QStringLiteral("/elsewhere")).toUtf8() + "\r\n";
        m_server.answerNext(route);
        const Karvex::HTTPTransport::Data data = offMain([&] { return m_client.data(request()); });
        EXPECT_EQ(data.response.status, status);
        EXPECT_EQ(data.body, route.body);
        m_server.answerNext(route);
        const Reading reading = read(request());
        EXPECT_EQ(reading.status, status);
        EXPECT_EQ(reading.lines, QStringList{QString::fromUtf8(route.body)});
        // Not followed: the key would go along.
        EXPECT_EQ(m_server.requestCount(), before + 2);
    }
}

TEST_F(KarvexTransport, OnlyHttpAndHttpsAddressesAreSent)
{
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "data:text/plain,x", "localhost:11434"}) {
        SCOPED_TRACE(address);
        Karvex::HTTPRequest refused = request();
        refused.url = QUrl(QString::fromUtf8(address));
        for (const bool streamed : {false, true}) {
            try {
                offMain([&] {
                    if (streamed)
                        m_client.bytes(refused);
                    else
                        m_client.data(refused);
                    return 0;
                });
                ADD_FAILURE() << "sent";
            } catch (const Karvex::Error& error) {
                EXPECT_EQ(error.kind(), Karvex::Error::Case::transport);
                EXPECT_EQ(error.status(), std::nullopt);
                EXPECT_EQ(error.message(), QStringLiteral("Invalid response"));
            }
        }
    }
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(KarvexTransport, AnIdleServerFailsAfterTheTransferTimeoutButASlowOneDoesNot)
{
    LoopbackHttpServer::Route silent = events("data: late\n\n");
    silent.delay = 60s;
    m_server.answerNext(silent);
    Karvex::HTTPRequest hurried = request();
    hurried.transferTimeout = 1s;
    EXPECT_THROW(offMain([&] { return m_client.bytes(hurried); }), Brelin::HttpExchange::Failure);

    // Forty pieces 150 ms apart take three times the allowed idle time in
    // all, yet a gap never comes near it, even on a busy machine.
    Karvex::HTTPRequest patient = request();
    patient.transferTimeout = 2s;
    QByteArray drip;
    for (int i = 0; i < 40; ++i)
        drip += "data: " + QByteArray::number(i) + "\n\n";
    LoopbackHttpServer::Route slow = events(drip);
    slow.dripBytes = drip.size() / 40;
    slow.dripInterval = 150ms;
    m_server.answerNext(slow);
    const Reading reading = read(patient);
    EXPECT_FALSE(reading.failure);
    EXPECT_EQ(reading.blocks.size(), 40);
}

TEST_F(KarvexTransport, ABodyCutMidLineFailsAndDropsThePartialLine)
{
    LoopbackHttpServer::Route cut = events("data: whole\n\ndata: half of a li");
    cut.body += "ne\n\n";
    cut.stopAfter = cut.body.size() - 6;
    cut.closeAfterStop = true;
    m_server.answerNext(cut);
    const Reading reading = read(request());
    EXPECT_TRUE(reading.failure);
    EXPECT_EQ(reading.lines, (QStringList{"data: whole", ""}));
}

TEST_F(KarvexTransport, CancellingTheLinesClosesTheConnection)
{
    LoopbackHttpServer::Route endless = events("data: again and again\n\n");
    endless.repeatUntil = -1;
    endless.announceLength = false;
    m_server.answerNext(endless);
    const QString first = offMain([&] {
        Karvex::HTTPTransport::Bytes answer = m_client.bytes(request());
        Core::Channel<QString> lines = Karvex::HTTPClient::lines(answer.body);
        const std::optional<QString> line = lines.next();
        lines.cancel();
        return line.value_or(QString());
    });
    EXPECT_EQ(first, QStringLiteral("data: again and again"));
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().at(0).clientClosed; }, 1s));
}

TEST_F(KarvexTransport, AConsumerCancellingAnEngineStreamClosesItsConnection)
{
    LoopbackHttpServer::Route endless = events("data: token\n\n");
    endless.repeatUntil = -1;
    endless.announceLength = false;
    m_server.answerNext(endless);
    const Karvex::HTTPRequest sent = request();
    Core::Channel<Karvex::Event> events
        = ScriptedEngine::run([this, sent](Core::Channel<Karvex::Event>& out, std::stop_token stop) {
              Karvex::HTTPTransport::Bytes answer = m_client.bytes(sent, stop);
              Core::Channel<QString> lines = Karvex::HTTPClient::lines(answer.body);
              while (std::optional<QString> line = lines.next()) {
                  if (!line->isEmpty() && !out.push(Karvex::Event::makeToken(*line)))
                      break;
              }
          });
    const std::optional<Karvex::Event> first = offMain([&] { return events.next(); });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->token, QStringLiteral("data: token"));
    std::optional<Core::Termination> ending;
    events.onTermination([&](Core::Termination how) { ending = how; });
    events.cancel();
    EXPECT_EQ(ending, Core::Termination::Cancelled);
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().at(0).clientClosed; }, 1s));
}

TEST_F(KarvexTransport, AStopBeforeTheHeadCancelsTheExchange)
{
    LoopbackHttpServer::Route silent = events("data: late\n\n");
    silent.delay = 60s;
    m_server.answerNext(silent);
    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] { return m_client.bytes(request(), stop.get_token()); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requestCount() == 1; }));
    stop.request_stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pending.wait_for(0s) == std::future_status::ready; }, 10s));
    EXPECT_THROW(pending.get(), Core::CancelledError);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().at(0).clientClosed; }));
}

TEST_F(KarvexTransport, TheHeadersAreTheCallersThenTheFixedSet)
{
    m_server.answerNext(events("data: x\n\n"));
    Karvex::HTTPRequest sent = request();
    sent.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-test"}, {"X-Extra", "1"}};
    read(sent);
    ASSERT_EQ(m_server.requests().size(), 1);
    QList<QByteArray> lines = m_server.requests().at(0).headerLines();
    const QList<QByteArray> expected{"Host: 127.0.0.1:" + QByteArray::number(m_server.port()),
        "Content-Type: application/json", "Authorization: Bearer sk-test", "X-Extra: 1",
        "User-Agent: Orvanta/" ORVANTA_TEST_VERSION, "Content-Length: " + QByteArray::number(sent.body.size()),
        "Connection: Keep-Alive"};
    ASSERT_EQ(lines.size(), expected.size() + 2) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.takeLast().startsWith("Accept-Language: "));
    EXPECT_TRUE(lines.takeLast().startsWith("Accept-Encoding: "));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(m_server.requests().at(0).body, sent.body);
    EXPECT_EQ(m_server.requests().at(0).method, "POST");
}

TEST_F(KarvexTransport, AOneShotBodyOverSixtyFourMebibytesFails)
{
    LoopbackHttpServer::Route huge{200, "OK", QByteArray(64 * 1024, 'b')};
    huge.repeatUntil = 64 * 1024 * 1024 + 1;
    huge.announceLength = false;
    m_server.answerNext(huge);
    try {
        offMain([&] { return m_client.data(request()); });
        ADD_FAILURE() << "a body past the bound was read";
    } catch (const Karvex::Error& error) {
        EXPECT_EQ(error.kind(), Karvex::Error::Case::transport);
        EXPECT_EQ(error.status(), std::nullopt);
    }
    // Exactly the bound is read whole.
    huge.repeatUntil = 64 * 1024 * 1024;
    m_server.answerNext(huge);
    EXPECT_EQ(offMain([&] { return m_client.data(request()); }).body.size(), 64 * 1024 * 1024);
}

TEST_F(KarvexTransport, AnErrorBodyIsReadOnlyToItsBound)
{
    LoopbackHttpServer::Route huge{500, "Internal Server Error", QByteArray(1024, 'e')};
    huge.repeatUntil = -1;
    huge.announceLength = false;
    m_server.answerNext(huge);
    const QByteArray body = offMain([&] {
        Karvex::HTTPTransport::Bytes answer = m_client.bytes(request());
        return Karvex::HTTPClient::collect(answer.body);
    });
    EXPECT_EQ(body.size(), Karvex::HTTPClient::maxErrorBodyBytes);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().at(0).clientClosed; }));
}

TEST(KarvexRetryAfter, ReadsSecondsOrADate)
{
    const QDateTime now(QDate(2026, 10, 21), QTime(7, 28), QTimeZone::utc());
    const QList<std::pair<QByteArray, std::optional<int>>> cases{{"120", 120}, {" 0 ", 0}, {"-5", std::nullopt},
        {"soon", std::nullopt}, {"", std::nullopt}, {"Wed, 21 Oct 2026 07:29:30 GMT", 90},
        {"Wed, 21 Oct 2026 07:00:00 GMT", 0}, {"99999999999", std::numeric_limits<int>::max()}};
    for (const auto& [value, seconds] : cases) {
        Karvex::HTTPResponse response{429, {{"Content-Type", "application/json"}}};
        if (!value.isEmpty())
            response.headers.append({"retry-after", value});
        EXPECT_EQ(response.retryAfterSeconds(now), seconds) << value.constData();
    }
}

TEST(KarvexRedact, BodyTextIsPlainShortAndHoldsNoKey)
{
    const QString key = QStringLiteral("sk-proj-ABCDEFGHIJKLMNOP");
    EXPECT_EQ(Karvex::redact("{\"error\":\"bad key sk-proj-ABCDEFGHIJKLMNOP\"}", key),
        QStringLiteral("{\"error\":\"bad key [key]\"}"));
    // A piece of eight characters is enough to give a key away.
    EXPECT_EQ(Karvex::redact("key ending IJKLMNOP was refused", key), QStringLiteral("key ending [key] was refused"));
    EXPECT_EQ(Karvex::redact("IJKLMNO is too short to tell", key), QStringLiteral("IJKLMNO is too short to tell"));
    EXPECT_EQ(Karvex::redact("line\x1b[31m\x07\r\nnext\tx", key), QStringLiteral("line [31m  \nnext x"));
    const QString cut = Karvex::redact(QByteArray(QByteArray(2000, 'a') + "sk-proj-ABCDEFGHIJKLMNOP"), key);
    EXPECT_EQ(cut, QString(512, u'a'));
    EXPECT_EQ(Karvex::redact("\xff\xfe", key), QStringLiteral("\ufffd\ufffd"));
    // Never half a character at the cut.
    const QString emoji = Karvex::redact(QByteArray(QByteArray(511, 'a') + "\xf0\x9f\x98\x80"), QString());
    EXPECT_EQ(emoji, QString(511, u'a'));
}

} // namespace
