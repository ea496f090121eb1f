// The server on a free loopback port, as clients meet it: Qt's network client, curl and plain sockets.

#include "DeveloperApiFixture.h"

#include "Models/Settings/UsageRecorder.h"

#include "Features/DeveloperAPI/Services/AccessToken.h"
#include "Features/DeveloperAPI/Services/Server.h"
#include "Features/DeveloperAPI/Services/SnapshotKeeper.h"
#include "Models/Settings/Settings.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>

using namespace DeveloperAPI;
using namespace std::chrono_literals;
using HistoryTesting::utc;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// What came back for one request on its own connection.
struct Answer {
    int status = 0;
    QList<QByteArray> headerLines;
    QByteArray body;
    bool closedWithoutAnswer = true;

    int count(const QByteArray& name) const
    {
        int n = 0;
        for (const QByteArray& line : headerLines)
            n += line.toLower().startsWith(QByteArray(name.toLower() + ':'));
        return n;
    }
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : headerLines) {
            if (line.toLower().startsWith(QByteArray(name.toLower() + ':')))
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }
};

Answer parseAnswer(const QByteArray& raw)
{
    Answer answer;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    answer.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i)
        answer.headerLines.append(lines[i].trimmed());
    answer.body = raw.mid(end + 4);
    answer.closedWithoutAnswer = false;
    return answer;
}

// A connection from `client` to the server that has sent nothing.
std::unique_ptr<QTcpSocket> silentConnection(quint16 port, const QHostAddress& client = QHostAddress::LocalHost)
{
    auto socket = std::make_unique<QTcpSocket>();
    EXPECT_TRUE(socket->bind(client));
    socket->connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    return socket;
}

bool closedByServer(QTcpSocket& socket)
{
    return TestSupport::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
}

class ServerTest : public DeveloperApiTesting::DeveloperApiFixture {
protected:
    void SetUp() override
    {
        DeveloperApiFixture::SetUp();
        m_token = std::make_shared<AccessToken>(m_tokenDir.filePath(QStringLiteral("developer-api-token")));
        m_server = std::make_unique<Server>(m_token);
        auto made = *context();
        made.summaries = [summaries = m_summaryTable, runs = m_handlerRunCount](const QString& id) -> std::optional<QString> {
            ++*runs;
            return summaries->contains(id) ? std::optional<QString>(summaries->value(id)) : std::nullopt;
        };
        m_server->setContext(made);
        m_port = freePort();
    }

    void TearDown() override
    {
        m_server.reset();
        DeveloperApiFixture::TearDown();
    }

    void startServer()
    {
        m_server->start(m_port);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server->isRunning(); })) << m_server->lastErrorText().toStdString();
    }

    QByteArray token() const { return m_token->value(); }
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(m_port); }

    // Sends `raw` on a fresh connection and reads until the server closes it.
    Answer exchange(const QByteArray& raw)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(raw);
        QByteArray received;
        TestSupport::waitUntil([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 20s);
        received += socket.readAll();
        return parseAnswer(received);
    }

    // A GET as a client that speaks the protocol well sends it, with the given extra header lines.
    Answer get(const QByteArray& path, const QList<QByteArray>& headers = {}, const QByteArray& method = "GET")
    {
        QByteArray raw = method + ' ' + path + " HTTP/1.1\r\nConnection: close\r\n";
        for (const QByteArray& line : headers)
            raw += line + "\r\n";
        return exchange(raw + "\r\n");
    }

    Answer authorizedGet(const QByteArray& path, const QList<QByteArray>& more = {}, const QByteArray& method = "GET")
    {
        return get(path, QList<QByteArray>{"Host: " + host(), "Authorization: Bearer " + token()} + more, method);
    }

    // curl, with the event loop running so the server's routes can read the main thread's objects.
    QByteArray curl(const QStringList& arguments, int* exitCode = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i")} + arguments);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30s));
        if (exitCode)
            *exitCode = process.exitCode();
        return process.readAllStandardOutput();
    }

    // curl while the main thread waits for it and runs nothing else.
    Answer curlWithMainThreadBusy(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i")} + arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return parseAnswer(process.readAllStandardOutput());
    }

    // Sends `raw` on a connection kept open and reads one whole answer, or its head alone.
    static Answer roundTrip(QTcpSocket& socket, const QByteArray& raw, bool headOnly = false)
    {
        socket.write(raw);
        QByteArray received;
        TestSupport::waitUntil([&] {
            received += socket.readAll();
            const Answer answer = parseAnswer(received);
            return answer.status != 0
                && (headOnly || answer.body.size() >= answer.header("Content-Length").toLongLong());
        });
        return parseAnswer(received);
    }

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    QString bearer() const { return QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(token()); }

    QTemporaryDir m_tokenDir;
    std::shared_ptr<AccessToken> m_token;
    std::unique_ptr<Server> m_server;
    quint16 m_port = 0;
    std::shared_ptr<std::atomic<int>> m_handlerRunCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& m_handlerRuns = *m_handlerRunCount;
};

TEST_F(ServerTest, AnswersClientsAndLogsWhatItRouted)
{
    UsageRecorder usage;
    const QString job = storedJob({QStringLiteral("Listed"), utc(2025, 1, 1)});
    load();
    startServer();

    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(url(QStringLiteral("/api/v1/status"))));
    request.setRawHeader("Authorization", "Bearer " + token());
    QNetworkReply* reply = network.get(request);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    reply->deleteLater();

    const Answer status = authorizedGet("/api/v1/status?x=1");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.count("Content-Type"), 1);
    EXPECT_EQ(status.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(status.count("Access-Control-Allow-Origin"), 0);

    const Answer nope = authorizedGet("/nope");
    EXPECT_EQ(nope.status, 404);
    EXPECT_EQ(nope.body, R"({"error":"Not found"})");
    EXPECT_EQ(nope.body.size(), 21);

    const Answer post = authorizedGet("/api/v1/status", {}, "POST");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("Allow"), "GET, HEAD");

    const QByteArray viaCurl = curl({url(QStringLiteral("/api/v1/transcriptions/") + job), QStringLiteral("-H"), bearer()});
    EXPECT_TRUE(viaCurl.startsWith("HTTP/1.1 200")) << viaCurl.toStdString();

    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server->requestLog().entries().size() == 5; }))
        << RequestLog::logText(m_server->requestLog().entries()).toStdString();
    QStringList logged;
    for (const RequestLog::Entry& entry : m_server->requestLog().entries())
        logged << entry.method + u' ' + entry.path + u' ' + QString::number(entry.statusCode);
    EXPECT_EQ(logged, (QStringList{QStringLiteral("GET /api/v1/status 200"), QStringLiteral("GET /api/v1/status 200"),
                          QStringLiteral("GET /nope 404"), QStringLiteral("POST /api/v1/status 405"),
                          QStringLiteral("GET /api/v1/transcriptions/") + job + " 200"}));
    // The signal names the route, never the job.
    const QList<UsageReport> reports = usage.reports();
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(),
        (UsageReport{QStringLiteral("App_DeveloperAPI_request"),
            {{QStringLiteral("method"), QStringLiteral("GET")}, {QStringLiteral("endpoint"), QStringLiteral("/api/v1/transcriptions/:id")}}}));
}

TEST_F(ServerTest, SendsCrossOriginHeadersOnlyToLoopbackPages)
{
    m_root->developer()->setEnableCORS(true);
    startServer();
    const Answer preflight = get("/api/v1/transcriptions", {"Host: " + host(), "Origin: http://localhost:3000"}, "OPTIONS");
    EXPECT_EQ(preflight.status, 204);
    EXPECT_TRUE(preflight.body.isEmpty());
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "http://localhost:3000");
    EXPECT_EQ(preflight.header("Vary"), "Origin");
    EXPECT_TRUE(preflight.header("Access-Control-Allow-Headers").contains("Authorization"));

    const Answer evil = authorizedGet("/api/v1/status", {"Origin: http://evil.test"});
    EXPECT_EQ(evil.status, 200);
    EXPECT_EQ(evil.count("Access-Control-Allow-Origin"), 0);
    EXPECT_NE(evil.header("Access-Control-Allow-Origin"), "*");
    const Answer notFound = authorizedGet("/nope", {"Origin: http://127.0.0.1:8000"});
    EXPECT_EQ(notFound.header("Access-Control-Allow-Origin"), "http://127.0.0.1:8000");

    // Turned off, there is no preflight route: the request needs the token like any other.
    m_root->developer()->setEnableCORS(false);
    const Answer off = get("/api/v1/status", {"Host: " + host(), "Origin: http://localhost:3000"}, "OPTIONS");
    EXPECT_EQ(off.status, 401);
    EXPECT_EQ(off.count("Access-Control-Allow-Origin"), 0);
}

TEST_F(ServerTest, TheCrossOriginSwitchAppliesToTheNextRequestOfEveryConnection)
{
    startServer();
    const std::unique_ptr<QTcpSocket> connection = silentConnection(m_port);
    QTcpSocket& kept = *connection;
    const QByteArray preflight
        = "OPTIONS /api/v1/transcriptions HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://localhost:3000\r\n\r\n";
    const QByteArray read = "GET /api/v1/status HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token()
        + "\r\nOrigin: http://localhost:3000\r\n\r\n";
    EXPECT_EQ(roundTrip(kept, read).count("Access-Control-Allow-Origin"), 0);

    for (const bool on : {true, false, true}) {
        m_root->developer()->setEnableCORS(on);
        const Answer first = roundTrip(kept, preflight);
        EXPECT_EQ(first.status, on ? 204 : 401) << on;
        const Answer answer = roundTrip(kept, read);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), on ? "http://localhost:3000" : "") << on;
        // A connection opened since sees the same.
        EXPECT_EQ(get("/api/v1/transcriptions", {"Host: " + host(), "Origin: http://localhost:3000"}, "OPTIONS").status,
            on ? 204 : 401);
    }
    EXPECT_EQ(kept.state(), QAbstractSocket::ConnectedState);
}

struct MethodCase {
    const char* name;
    QByteArray method;
    QByteArray path; // JOB stands for a listed job's id
    bool cors;
    int status;
    QByteArray allow;
    QByteArray body;
};

void PrintTo(const MethodCase& method, std::ostream* out)
{
    *out << method.name;
}

class MethodsNoRouteTakes : public ServerTest, public ::testing::WithParamInterface<MethodCase> { };

TEST_P(MethodsNoRouteTakes, AreAnsweredInJsonAndLogged)
{
    const MethodCase& c = GetParam();
    const QString job = storedJob({QStringLiteral("Listed"), utc(2025, 1, 1)});
    load();
    m_root->developer()->setEnableCORS(c.cors);
    startServer();
    QByteArray path = c.path;
    path.replace("JOB", job.toUtf8());
    const Answer answer = exchange(c.method + ' ' + path + " HTTP/1.1\r\nHost: " + host()
        + "\r\nAuthorization: Bearer " + token() + "\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(answer.header("Allow"), c.allow);
    EXPECT_EQ(answer.body, c.body);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server->requestLog().entries().size() == 1; }));
    EXPECT_EQ(m_server->requestLog().entries().first().statusCode, c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, MethodsNoRouteTakes,
    ::testing::Values(MethodCase{"post", "POST", "/api/v1/status", false, 405, "GET, HEAD",
                          "{\n  \"error\" : \"Method not allowed: use GET, HEAD\"\n}"},
        MethodCase{"postWithCors", "POST", "/api/v1/status", true, 405, "GET, HEAD, OPTIONS",
            "{\n  \"error\" : \"Method not allowed: use GET, HEAD, OPTIONS\"\n}"},
        MethodCase{"deleteAJob", "DELETE", "/api/v1/transcriptions/JOB", false, 405, "GET, HEAD",
            "{\n  \"error\" : \"Method not allowed: use GET, HEAD\"\n}"},
        MethodCase{"putASummary", "PUT", "/api/v1/transcriptions/JOB/summary", false, 405, "GET, HEAD",
            "{\n  \"error\" : \"Method not allowed: use GET, HEAD\"\n}"},
        MethodCase{"optionsWithoutCors", "OPTIONS", "/api/v1/status", false, 405, "GET, HEAD",
            "{\n  \"error\" : \"Method not allowed: use GET, HEAD\"\n}"},
        MethodCase{"postElsewhere", "POST", "/nope", false, 404, "", R"({"error":"Not found"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, AHeadRequestIsAnsweredAsItsGetWithoutTheBodyAndTheConnectionGoesOn)
{
    const QString job = storedJob({QStringLiteral("Listed"), utc(2025, 1, 1)});
    load();
    startServer();
    const QByteArray headers = " HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token() + "\r\n";
    for (const QByteArray& path : {QByteArray("/api/v1/status"), QByteArray("/api/v1/transcriptions/" + job.toUtf8()), QByteArray("/nope")}) {
        const Answer asGet = authorizedGet(path);
        // Both on one connection: had the first answer's body come, it would be read as the start of the second.
        const Answer head = exchange("HEAD " + path + headers + "\r\nGET /api/v1/status" + headers + "Connection: close\r\n\r\n");
        EXPECT_EQ(head.status, asGet.status) << path.toStdString();
        EXPECT_EQ(head.header("Content-Type"), asGet.header("Content-Type")) << path.toStdString();
        EXPECT_EQ(head.header("Content-Length").toLongLong(), asGet.body.size()) << path.toStdString();
        EXPECT_GT(asGet.body.size(), 0);
        const Answer next = parseAnswer(head.body);
        EXPECT_EQ(next.status, 200) << head.body.left(40).toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(next.body).object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    }
}

TEST_F(ServerTest, APortInUseIsReportedAndALaterStartWorks)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, m_port));
    m_server->start(m_port);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server->lastError().has_value(); }));
    EXPECT_FALSE(m_server->isRunning());
    other.close();
    // The failed task is gone, so no stop is needed first.
    startServer();
    EXPECT_FALSE(m_server->lastError().has_value());
    m_server->stop();
    startServer();
}

TEST_F(ServerTest, ASecondStartLeavesTheRunningServerAlone)
{
    startServer();
    const auto generation = m_server->generation();
    m_server->start(freePort());
    EXPECT_EQ(m_server->generation(), generation);
    EXPECT_EQ(m_server->port(), m_port);
    EXPECT_EQ(authorizedGet("/api/v1/status").status, 200);
}

TEST_F(ServerTest, ARestartOnANewPortIsNotUndoneByTheOldTask)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, m_port));
    // The old task's failure is still on its way when the new start begins.
    m_server->start(m_port);
    m_server->stop();
    m_port = freePort();
    startServer();
    TestSupport::processPendingEvents();
    EXPECT_TRUE(m_server->isRunning());
    EXPECT_FALSE(m_server->lastError().has_value());
    EXPECT_EQ(authorizedGet("/api/v1/status").status, 200);
}

TEST_F(ServerTest, PortZeroIsRefused)
{
    m_server->start(0);
    EXPECT_TRUE(m_server->lastError().has_value());
    EXPECT_FALSE(m_server->isRunning());
    startServer();
}

TEST_F(ServerTest, ARouteThatDoesNotAnswerInTimeGetsTheEmpty500)
{
    const QString job = storedJob({QStringLiteral("Summarised"), utc(2025, 1, 1)});
    load();
    m_summaries.insert(job, QStringLiteral("In short"));
    Server::Limits limits;
    limits.requestTimeout = 300ms;
    m_server->setLimits(limits);
    startServer();
    // The summaries are read on the main thread, which waits for curl here: the server's own timer answers.
    const Answer answer = curlWithMainThreadBusy(
        {url(QStringLiteral("/api/v1/transcriptions/") + job + QStringLiteral("/summary")), QStringLiteral("-H"), bearer()});
    EXPECT_EQ(answer.status, 500);
    EXPECT_TRUE(answer.body.isEmpty());
}

// A client on a plain socket, so the test picks the moment it goes; -1 when it cannot connect.
int connectedSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Goes with a reset, as a client that is killed does.
void resetAndClose(int fd)
{
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

TEST_F(ServerTest, AnAnswerThatComesAsItsClientGoesReachesNoConnection)
{
    const QString job = storedJob({QStringLiteral("Summarised"), utc(2025, 1, 1)});
    load();
    m_summaries.insert(job, QStringLiteral("In short"));
    // The summary is read on the main thread: there the client that asked first goes, and the answer is
    // finished a little later each round, so that across the rounds it meets the server's end of the
    // connection at every stage.
    const auto clients = std::make_shared<std::deque<int>>();
    const auto rounds = std::make_shared<int>(0);
    const auto longestDelay = std::make_shared<int>(30);
    auto made = *context();
    made.summaries = [summaries = m_summaryTable, clients, rounds, longestDelay](const QString& id) -> std::optional<QString> {
        const int round = ++*rounds;
        if (!clients->empty()) {
            resetAndClose(clients->front());
            clients->pop_front();
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % *longestDelay);
        while (std::chrono::steady_clock::now() < until) {
        }
        return summaries->value(id);
    };
    m_server->setContext(made);
    startServer();
    const QByteArray path = "/api/v1/transcriptions/" + job.toUtf8() + "/summary";
    const QByteArray request
        = "GET " + path + " HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token() + "\r\n\r\n";
    // One client at a time meets the race at other moments than several do, and a busy machine at later ones;
    // each way finds it in some runs only. With several clients, a lookup may end one whose request is still
    // unread, which then never comes: the clients are counted, not the lookups.
    struct Phase {
        std::size_t waitingAtOnce;
        int longestDelay; // microseconds
    };
    for (const auto [waitingAtOnce, delay] : {Phase{1, 30}, Phase{4, 30}, Phase{1, 150}}) {
        *longestDelay = delay;
        for (int round = 0; round < 3000; ++round) {
            const int fd = connectedSocket(m_port);
            ASSERT_GE(fd, 0) << round;
            clients->push_back(fd);
            ASSERT_EQ(::write(fd, request.constData(), size_t(request.size())), request.size()) << round;
            ASSERT_TRUE(TestSupport::waitUntil([&] { return clients->size() < waitingAtOnce; })) << round;
        }
        for (; !clients->empty(); clients->pop_front())
            resetAndClose(clients->front());
    }
    const Answer after = authorizedGet(path);
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(after.body).object().value(QStringLiteral("summary")).toString(), QStringLiteral("In short"));
}

// The corpus that seeds the fuzzing of request heads, as a hostile local client sends it: whole on a connection
// of its own, then cut short at several points by a client that goes with a reset.
TEST_F(ServerTest, MalformedHeadsWholeOrCutLeaveTheServerServingAndErrorsInJson)
{
    const QString job = storedJob({QStringLiteral("Listed"), utc(2025, 1, 1)});
    load();
    Server::Limits limits;
    limits.headerTimeout = 300ms;
    limits.readTimeout = 300ms;
    m_server->setLimits(limits);
    startServer();
    const QDir seeds(QStringLiteral(DEVELOPER_API_HEAD_SEEDS));
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(seeds.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QByteArray wire = file.readAll();
        // The corpus names a server of its own; here the requests that are sound reach their routes.
        wire.replace("127.0.0.1:52778", host());
        wire.replace("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", token());

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(wire);
        QByteArray received;
        TestSupport::waitUntil([&] {
            received += socket.readAll();
            const Answer answer = parseAnswer(received);
            return socket.state() == QAbstractSocket::UnconnectedState
                || (answer.status != 0 && answer.body.size() >= answer.header("Content-Length").toLongLong());
        });
        const Answer answer = parseAnswer(received);
        if (answer.status >= 400 && answer.status != 500 && !wire.startsWith("HEAD")) {
            EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8") << name.toStdString();
            EXPECT_TRUE(QJsonDocument::fromJson(answer.body.left(answer.header("Content-Length").toLongLong()))
                            .object()
                            .contains(QStringLiteral("error")))
                << name.toStdString() << ": " << received.left(200).toStdString();
        }

        for (const qsizetype cut : {qsizetype(1), wire.size() / 3, wire.size() / 2, wire.size() - 1, wire.size()}) {
            const int fd = connectedSocket(m_port);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, wire.constData(), size_t(cut)), cut);
            TestSupport::processPendingEvents();
            resetAndClose(fd);
        }
    }
    const Answer after = authorizedGet("/api/v1/transcriptions/" + job.toUtf8());
    EXPECT_EQ(after.status, 200);
}

TEST_F(ServerTest, ReadingRoutesAnswerWhileTheMainThreadIsBusy)
{
    QStringList ids;
    for (int i = 0; i < 20; ++i)
        ids.append(storedJob({QStringLiteral("Job %1").arg(i), utc(2025, 1, 1).addSecs(i * 60)}));
    load();
    startServer();
    // What changed before is in the snapshot once the main thread has had a moment.
    EXPECT_EQ(authorizedGet("/api/v1/transcriptions").status, 200);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server->context().snapshots->isUpToDate(); }));
    const QString latest = ids.last();
    struct Read {
        QString path;
        QString key;
        QJsonValue value;
    };
    for (const Read& read : {Read{QStringLiteral("/api/v1/status"), QStringLiteral("status"), QStringLiteral("ok")},
             Read{QStringLiteral("/api/v1/voice-models/active"), QStringLiteral("id"), QStringLiteral("slashed")},
             Read{QStringLiteral("/api/v1/intelligence-models"), QStringLiteral("models"), QJsonArray{}},
             Read{QStringLiteral("/api/v1/transcriptions"), QStringLiteral("count"), 20},
             Read{QStringLiteral("/api/v1/transcriptions/recent"), QStringLiteral("id"), latest},
             Read{QStringLiteral("/api/v1/transcriptions/") + latest.toLower(), QStringLiteral("id"), latest}}) {
        const Answer answer = curlWithMainThreadBusy({url(read.path), QStringLiteral("-H"), bearer()});
        EXPECT_EQ(answer.status, 200) << read.path.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(answer.body).object().value(read.key), read.value) << read.path.toStdString();
    }
}

struct TokenCase {
    const char* name;
    QByteArray authorization;
};

class PresentedTokens : public ServerTest, public ::testing::WithParamInterface<TokenCase> { };

TEST_P(PresentedTokens, WithoutTheRightOneNoRouteRuns)
{
    const QString job = storedJob({QStringLiteral("Private"), utc(2025, 1, 1)});
    load();
    startServer();
    QList<QByteArray> headers{"Host: " + host()};
    QByteArray authorization = GetParam().authorization;
    if (authorization == "another install")
        authorization = "Bearer " + AccessToken(m_tokenDir.filePath(QStringLiteral("other"))).value();
    if (!authorization.isEmpty())
        headers.append("Authorization: " + authorization);
    const Answer answer = get("/api/v1/transcriptions/" + job.toUtf8() + "/summary", headers);
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("error")).toString(), QStringLiteral("Unauthorized"));
    TestSupport::processPendingEvents();
    EXPECT_EQ(m_handlerRuns, 0);
    EXPECT_EQ(authorizedGet("/api/v1/transcriptions/" + job.toUtf8() + "/summary").status, 404);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_handlerRuns == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Table, PresentedTokens,
    ::testing::Values(TokenCase{"none", ""}, TokenCase{"wrong", "Bearer 0123456789abcdef"},
        TokenCase{"anotherInstall", "another install"}, TokenCase{"schemeAlone", "Bearer "},
        TokenCase{"bare", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, ANewTokenLocksOutTheOldOneWhichIsNeverLogged)
{
    TestSupport::LogCapture serverLog("DeveloperAPI.Server");
    startServer();
    const QByteArray old = token();
    EXPECT_EQ(authorizedGet("/api/v1/status").status, 200);
    m_token->regenerate();
    m_server->dropConnections();
    EXPECT_EQ(get("/api/v1/status", {"Host: " + host(), "Authorization: Bearer " + old}).status, 401);
    EXPECT_EQ(authorizedGet("/api/v1/status").status, 200);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(m_token->path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server->requestLog().entries().size() == 3; }));
    const QString everything = serverLog.messages().join(u'\n')
        + RequestLog::logText(m_server->requestLog().entries());
    for (const QByteArray& secret : {old, token()})
        EXPECT_FALSE(everything.contains(QString::fromLatin1(secret)));
}

class ForeignHosts : public ServerTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(ForeignHosts, AreForbiddenBeforeRouting)
{
    const QString job = storedJob({QStringLiteral("Private"), utc(2025, 1, 1)});
    load();
    startServer();
    QByteArray hostLine = GetParam();
    hostLine.replace("PORT", QByteArray::number(m_port));
    QList<QByteArray> headers{"Authorization: Bearer " + token()};
    if (!hostLine.isEmpty())
        headers.append("Host: " + hostLine);
    const Answer answer = get("/api/v1/transcriptions/" + job.toUtf8() + "/summary", headers);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "{\n  \"error\" : \"Host not allowed\"\n}");
    TestSupport::processPendingEvents();
    EXPECT_EQ(m_handlerRuns, 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_server->requestLog().entries().size() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignHosts,
    ::testing::Values("evil.test", "evil.test:PORT", "127.0.0.1.evil.test:PORT", "localhost:1", ""));

TEST_F(ServerTest, PathsThatLeaveTheJobsFolderFindNothing)
{
    const QString job = storedJob({QStringLiteral("Real"), utc(2025, 1, 1)});
    const QString linkedId = storedJob({QStringLiteral("Linked"), utc(2025, 1, 2)});
    load();
    const QString elsewhere = m_tokenDir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().rename(folderOf(linkedId), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folderOf(linkedId)));
    startServer();
    const QStringList common{QStringLiteral("--path-as-is"), QStringLiteral("-H"), bearer()};
    struct Attempt {
        QString path;
        int status;
    };
    for (const Attempt& attempt : {Attempt{QStringLiteral("/api/v1/transcriptions/../../etc/passwd"), 404},
             Attempt{QStringLiteral("/api/v1/transcriptions/%2e%2e%2f"), 400},
             Attempt{QStringLiteral("/api/v1/transcriptions/%2e%2e%2fetc"), 400},
             Attempt{QStringLiteral("/api/v1/transcriptions/abc%00"), 400},
             Attempt{QStringLiteral("/api/v1/transcriptions/..%2f") + job, 400},
             Attempt{QStringLiteral("/api/v1/transcriptions/") + linkedId, 404},
             Attempt{QStringLiteral("/api/v1/transcriptions/") + linkedId + QStringLiteral("/summary"), 404}}) {
        const Answer answer = parseAnswer(curl(QStringList{url(attempt.path)} + common));
        EXPECT_EQ(answer.status, attempt.status) << attempt.path.toStdString();
    }
    QFile::remove(folderOf(linkedId));
}

TEST_F(ServerTest, OversizedRequestsAreRefusedAndTheNextIsServed)
{
    Server::Limits limits;
    limits.maxHeaderBytes = 1024;
    m_server->setLimits(limits);
    startServer();
    // A head over the bound that arrives whole is answered with why.
    const Answer over = exchange("GET /api/v1/status HTTP/1.1\r\nHost: " + host() + "\r\nX-Big: " + QByteArray(2000, 'a') + "\r\n\r\n");
    EXPECT_EQ(over.status, 431);
    EXPECT_EQ(over.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(QJsonDocument::fromJson(over.body).object().value(QStringLiteral("error")).toString(),
        QStringLiteral("Request head too large: at most 1024 bytes"));
    const QByteArray huge(1024 * 1024, 'a');
    const Answer refused = exchange("GET /api/v1/status HTTP/1.1\r\nHost: " + host() + "\r\nX-Big: " + huge + "\r\n\r\n");
    EXPECT_TRUE(refused.closedWithoutAnswer || refused.status == 431) << refused.status;
    const Answer body = exchange("GET /api/v1/status HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token()
        + "\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'b'));
    EXPECT_EQ(body.status, 413);
    EXPECT_EQ(body.header("Connection"), "close");
    EXPECT_EQ(authorizedGet("/api/v1/status").status, 200);
}

struct BodyCase {
    const char* name;
    qsizetype size;
    // curl waits for a go-ahead before a body this large unless told not to.
    bool expectContinue;
};

void PrintTo(const BodyCase& body, std::ostream* out)
{
    *out << body.name;
}

class LargeBodies : public ServerTest, public ::testing::WithParamInterface<BodyCase> { };

TEST_P(LargeBodies, AreAnswered413InJson)
{
    startServer();
    const QString file = m_tokenDir.filePath(QStringLiteral("body"));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(QByteArray(GetParam().size, 'x'));
    written.close();
    QStringList arguments{url(QStringLiteral("/api/v1/status")), QStringLiteral("-H"), bearer(),
        QStringLiteral("--data-binary"), QLatin1Char('@') + file};
    if (!GetParam().expectContinue)
        arguments << QStringLiteral("-H") << QStringLiteral("Expect:");
    int exitCode = -1;
    const Answer answer = parseAnswer(curl(arguments, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("error")).toString(),
        QStringLiteral("Request body too large: at most 65536 bytes"));
    EXPECT_EQ(authorizedGet("/api/v1/status").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Table, LargeBodies,
    ::testing::Values(BodyCase{"justOver", 64 * 1024 + 1, false}, BodyCase{"sentAtOnce", 900 * 1024, false},
        BodyCase{"twoMegabytesAfterAGoAhead", 2 * 1024 * 1024, true},
        BodyCase{"twoMegabytesAtOnce", 2 * 1024 * 1024, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedHeadCase {
    const char* name;
    QList<QByteArray> headers; // TOKEN stands for the server's token
};

void PrintTo(const RefusedHeadCase& refused, std::ostream* out)
{
    *out << refused.name;
}

class RefusedHeads : public ServerTest, public ::testing::WithParamInterface<RefusedHeadCase> { };

TEST_P(RefusedHeads, AreAnswered400InJsonBeforeRouting)
{
    const QString job = storedJob({QStringLiteral("Private"), utc(2025, 1, 1)});
    load();
    startServer();
    QList<QByteArray> headers{"Host: " + host()};
    for (QByteArray line : GetParam().headers)
        headers.append(line.replace("TOKEN", token()));
    const QByteArray path = "/api/v1/transcriptions/" + job.toUtf8() + "/summary";
    const Answer answer = get(path, headers);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(answer.body, "{\n  \"error\" : \"Bad request\"\n}");
    TestSupport::processPendingEvents();
    EXPECT_EQ(m_handlerRuns, 0);
    // The same request with one of each, on lines of their own, reaches its route.
    EXPECT_EQ(authorizedGet(path, {"Content-Length: 0"}).status, 404);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_handlerRuns == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Duplicates, RefusedHeads,
    ::testing::Values(RefusedHeadCase{"sameTokenTwice", {"Authorization: Bearer TOKEN", "Authorization: Bearer TOKEN"}},
        RefusedHeadCase{"wrongThenRight", {"Authorization: Bearer 0123456789abcdef", "Authorization: Bearer TOKEN"}},
        RefusedHeadCase{"rightThenWrong", {"Authorization: Bearer TOKEN", "Authorization: Bearer 0123456789abcdef"}},
        RefusedHeadCase{"namesInOtherCases", {"authorization: Bearer TOKEN", "AUTHORIZATION: Bearer TOKEN"}},
        RefusedHeadCase{"lengthsThatAgree", {"Authorization: Bearer TOKEN", "Content-Length: 0", "Content-Length: 0"}},
        RefusedHeadCase{"lengthsThatDiffer", {"Authorization: Bearer TOKEN", "Content-Length: 5", "content-length: 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that starts with white space continues the field above it; a server in front may read it so, or as a
// field of its own, so neither reading is taken.
INSTANTIATE_TEST_SUITE_P(Folded, RefusedHeads,
    ::testing::Values(RefusedHeadCase{"foldedAuthorization", {"X-Note: a", " Authorization: Bearer TOKEN"}},
        RefusedHeadCase{"foldedHost", {"Authorization: Bearer TOKEN", "X-Note: a", " Host: evil.test"}},
        RefusedHeadCase{"foldedWithATab", {"Authorization: Bearer TOKEN", "X-Note: a", "\tX-More: b"}},
        RefusedHeadCase{"foldedValue", {"Authorization: Bearer", " TOKEN"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, SilentConnectionsNeverKeepAClientThatSpeaksWaiting)
{
    Server::Limits limits;
    limits.maxConnections = 8;
    limits.maxWaitingPerClient = 4;
    limits.headerTimeout = 120s;
    limits.readTimeout = 120s;
    m_server->setLimits(limits);
    startServer();
    // Another client's silent connection counts against that client only.
    const std::unique_ptr<QTcpSocket> other = silentConnection(m_port, QHostAddress(QStringLiteral("127.0.0.2")));
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 12; ++i)
        silent.push_back(silentConnection(m_port));

    EXPECT_EQ(authorizedGet("/api/v1/status").status, 200);
    // The longest-waiting of them made room, the latest are kept.
    EXPECT_TRUE(closedByServer(*silent.front()));
    EXPECT_EQ(silent.back()->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(other->state(), QAbstractSocket::ConnectedState);
}

TEST_F(ServerTest, ARequestHeadThatDoesNotArriveInTimeIsClosed)
{
    Server::Limits limits;
    limits.headerTimeout = 1s;
    limits.readTimeout = 120s;
    m_server->setLimits(limits);
    startServer();

    const std::unique_ptr<QTcpSocket> silent = silentConnection(m_port);
    EXPECT_TRUE(closedByServer(*silent));
    const std::unique_ptr<QTcpSocket> partial = silentConnection(m_port);
    partial->write("GET /api/v1/status HTTP/1.1\r\nHost: " + host());
    EXPECT_TRUE(closedByServer(*partial));

    // A kept-alive connection may stay idle after an answer; a head it then
    // starts must be complete in time.
    const std::unique_ptr<QTcpSocket> kept = silentConnection(m_port);
    kept->write("GET /api/v1/status HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token() + "\r\n\r\n");
    QByteArray received;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        received += kept->readAll();
        const Answer answer = parseAnswer(received);
        return answer.status != 0 && answer.body.size() >= answer.header("Content-Length").toLongLong();
    }));
    EXPECT_EQ(parseAnswer(received).status, 200);
    const std::unique_ptr<QTcpSocket> later = silentConnection(m_port);
    EXPECT_TRUE(closedByServer(*later));
    EXPECT_EQ(kept->state(), QAbstractSocket::ConnectedState);
    kept->write("GET /api/v1/status HTTP/1.1\r\n");
    EXPECT_TRUE(closedByServer(*kept));

    EXPECT_EQ(authorizedGet("/api/v1/status").status, 200);
}

// Memory the process holds, in KiB.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}

// A client on one connection that sends its share of requests, one after another; `keepAlive` clients reuse
// their connection, the others open one per request.
class LoadClient : public QObject {
public:
    LoadClient(quint16 port, QByteArray token, bool keepAlive, int requests, std::function<void(const QByteArray&, const QByteArray&)> done)
        : m_port(port), m_token(std::move(token)), m_keepAlive(keepAlive), m_left(requests), m_done(std::move(done))
    {
        connect(&m_socket, &QTcpSocket::connected, this, &LoadClient::sendNext);
        connect(&m_socket, &QTcpSocket::readyRead, this, &LoadClient::read);
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
            if (!m_keepAlive && m_left > 0)
                m_socket.connectToHost(QHostAddress::LocalHost, m_port);
        });
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
    }
    bool finished() const { return m_left == 0 && m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    void sendNext()
    {
        m_path = (m_left % 2) ? QByteArray("/api/v1/status") : QByteArray("/api/v1/transcriptions");
        m_socket.write("GET " + m_path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
            + "\r\nAuthorization: Bearer " + m_token + (m_keepAlive && m_left > 1 ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n"));
    }
    void read()
    {
        m_buffer += m_socket.readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const Answer head = parseAnswer(m_buffer.left(end + 4));
        const qsizetype length = head.header("Content-Length").toLongLong();
        if (m_buffer.size() < end + 4 + length)
            return;
        m_done(m_path, m_buffer.left(end + 4 + length));
        m_buffer.remove(0, end + 4 + length);
        if (--m_left > 0 && m_keepAlive)
            sendNext();
        else if (m_left == 0 && m_keepAlive)
            m_socket.disconnectFromHost();
    }

    QTcpSocket m_socket;
    quint16 m_port;
    QByteArray m_token;
    bool m_keepAlive;
    int m_left;
    QByteArray m_path;
    QByteArray m_buffer;
    std::function<void(const QByteArray&, const QByteArray&)> m_done;
};

TEST_F(ServerTest, ManyClientsAtOnceAllGetTheirAnswersAndLeaveNothingBehind)
{
    for (int i = 0; i < 50; ++i)
        storedJob({QStringLiteral("Job %1").arg(i), utc(2025, 1, 1).addSecs(i * 60)});
    load();
    startServer();
    // Warm up once, so what the first answer sets up is not counted as growth.
    EXPECT_EQ(authorizedGet("/api/v1/transcriptions").status, 200);
    TestSupport::processPendingEvents();
    const qsizetype descriptors = openDescriptors();
    const qint64 memory = residentKiB();

    int answered = 0;
    int wrong = 0;
    std::vector<std::unique_ptr<LoadClient>> clients;
    for (int i = 0; i < 32; ++i) {
        const int share = 2000 / 32 + (i < 2000 % 32 ? 1 : 0);
        clients.push_back(std::make_unique<LoadClient>(m_port, token(), i % 2 == 0, share,
            [&](const QByteArray& path, const QByteArray& raw) {
                ++answered;
                const Answer answer = parseAnswer(raw);
                const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
                const bool right = answer.status == 200
                    && (path.endsWith("status") ? body.value(QStringLiteral("status")) == QStringLiteral("ok")
                                                : body.value(QStringLiteral("count")).toInt() == 50);
                wrong += right ? 0 : 1;
            }));
    }
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->finished(); }); }, 60s))
        << answered << " answered";
    EXPECT_EQ(answered, 2000);
    EXPECT_EQ(wrong, 0);
    clients.clear();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return openDescriptors() <= descriptors; }, 20s))
        << openDescriptors() << " open, " << descriptors << " before";
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory aside to catch its use, so there the figure says nothing of ours.
    EXPECT_LT(residentKiB() - memory, 32 * 1024);
#endif
}

} // namespace
