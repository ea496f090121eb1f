// The pure parts of the developer interface: route table, JSON writer, client configuration, request log,
// host and origin checks, token, and the developer settings.

#include "Models/Settings/UsageRecorder.h"

#include "Features/DeveloperAPI/Models/RequestLog.h"
#include "Models/Settings/DeveloperAPI/Settings.h"
#include "Features/DeveloperAPI/Services/AccessToken.h"
#include "Features/DeveloperAPI/Services/HostGuard.h"
#include "Features/DeveloperAPI/Services/RequestHead.h"
#include "Features/DeveloperAPI/Services/Router.h"
#include "Features/DeveloperAPI/Utilities/ApiJson.h"
#include "Features/DeveloperAPI/Utilities/MCPConfig.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "fuzz/RequestHeadChecks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

using namespace DeveloperAPI;

namespace {

struct RouteCase {
    const char* name;
    const char* method;
    const char* path;
    bool cors;
    Route route;
    const char* id = "";
    // For a method no route of the path takes: the Allow header and the pattern reported.
    const char* allow = "";
    const char* pattern = nullptr;
};

class Routes : public ::testing::TestWithParam<RouteCase> { };

TEST_P(Routes, MatchAsTheTableSays)
{
    const RouteCase& c = GetParam();
    const RouteMatch match = Router::match(QString::fromLatin1(c.method), QString::fromUtf8(c.path), c.cors);
    EXPECT_EQ(match.route, c.route);
    EXPECT_EQ(match.id, QString::fromUtf8(c.id));
    EXPECT_EQ(match.allow, QByteArray(c.allow));
    EXPECT_EQ(match.pattern, c.pattern ? QString::fromLatin1(c.pattern) : Router::pattern(c.route));
}

INSTANTIATE_TEST_SUITE_P(Table, Routes,
    ::testing::Values(RouteCase{"status", "GET", "/api/v1/status", false, Route::status},
        RouteCase{"upperCase", "GET", "/API/V1/STATUS", false, Route::status},
        RouteCase{"trailingSlash", "GET", "/api/v1/status/", false, Route::status},
        RouteCase{"doubledSlashes", "GET", "//api//v1/status", false, Route::status},
        RouteCase{"query", "GET", "/api/v1/status?x=1", false, Route::status},
        RouteCase{"activeVoice", "GET", "/api/v1/voice-models/active", false, Route::activeVoiceModel},
        RouteCase{"recentBeforeId", "GET", "/api/v1/transcriptions/recent", false, Route::recentTranscription},
        RouteCase{"recentAnyCase", "GET", "/api/v1/Transcriptions/RECENT", false, Route::recentTranscription},
        RouteCase{"byId", "GET", "/api/v1/transcriptions/AB-12", false, Route::transcription, "AB-12"},
        RouteCase{"idKeptAsSent", "GET", "/api/v1/transcriptions/%2e%2e?x=y", false, Route::transcription, "%2e%2e"},
        RouteCase{"summary", "GET", "/api/v1/transcriptions/AB/summary", false, Route::transcriptionSummary, "AB"},
        RouteCase{"tooDeep", "GET", "/api/v1/transcriptions/AB/summary/more", false, Route::notFound},
        RouteCase{"unknown", "GET", "/api/v1/unknown", false, Route::notFound},
        RouteCase{"root", "GET", "/", false, Route::notFound},
        RouteCase{"baseAlone", "GET", "/api/v1", false, Route::notFound},
        RouteCase{"post", "POST", "/api/v1/status", true, Route::methodNotAllowed, "", "GET, HEAD, OPTIONS", "/api/v1/status"},
        RouteCase{"postWithoutCors", "POST", "/api/v1/status", false, Route::methodNotAllowed, "", "GET, HEAD",
            "/api/v1/status"},
        RouteCase{"delete", "DELETE", "/api/v1/transcriptions/AB", true, Route::methodNotAllowed, "", "GET, HEAD, OPTIONS",
            "/api/v1/transcriptions/:id"},
        RouteCase{"headOfRecent", "HEAD", "/api/v1/transcriptions/recent", false, Route::recentTranscription},
        RouteCase{"headOfSummary", "HEAD", "/api/v1/transcriptions/AB/summary", true, Route::transcriptionSummary, "AB"},
        RouteCase{"headElsewhere", "HEAD", "/nope", false, Route::notFound},
        RouteCase{"lowerCaseMethod", "get", "/api/v1/status", false, Route::methodNotAllowed, "", "GET, HEAD",
            "/api/v1/status"},
        RouteCase{"optionsOff", "OPTIONS", "/api/v1/status", false, Route::methodNotAllowed, "", "GET, HEAD",
            "/api/v1/status"},
        RouteCase{"optionsOn", "OPTIONS", "/api/v1/transcriptions", true, Route::preflight},
        RouteCase{"optionsBaseAlone", "OPTIONS", "/api/v1", true, Route::notFound},
        RouteCase{"optionsElsewhere", "OPTIONS", "/other/x", true, Route::notFound},
        RouteCase{"postElsewhere", "POST", "/nope", false, Route::notFound},
        RouteCase{"postUnderTheBaseOnly", "POST", "/api/v1/unknown", true, Route::notFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoutePatterns, NameTheRouteNotTheJob)
{
    EXPECT_EQ(Router::pattern(Route::transcription), QStringLiteral("/api/v1/transcriptions/:id"));
    EXPECT_EQ(Router::pattern(Route::transcriptionSummary), QStringLiteral("/api/v1/transcriptions/:id/summary"));
    EXPECT_EQ(Router::pattern(Route::notFound), QStringLiteral("*"));
}

TEST(ApiJsonWriter, WritesSortedPrettyDocuments)
{
    const QJsonObject document{{QStringLiteral("transcriptions"), QJsonArray{1, QStringLiteral("x/y")}},
        {QStringLiteral("transcription-recent"), QJsonObject{}}, {QStringLiteral("transcription"), QJsonArray{}},
        {QStringLiteral("b"), QJsonObject{{QStringLiteral("z"), QJsonValue::Null}, {QStringLiteral("a"), true}}},
        {QStringLiteral("big"), qint64(9007199254740993)}};
    EXPECT_EQ(ApiJson::write(document),
        QByteArray("{\n"
                   "  \"b\" : {\n"
                   "    \"a\" : true,\n"
                   "    \"z\" : null\n"
                   "  },\n"
                   "  \"big\" : 9007199254740993,\n"
                   "  \"transcription\" : [],\n"
                   "  \"transcription-recent\" : {},\n"
                   "  \"transcriptions\" : [\n"
                   "    1,\n"
                   "    \"x\\/y\"\n"
                   "  ]\n"
                   "}"));
}

struct EscapeCase {
    const char* name;
    QString text;
    QByteArray written;
};

class Escapes : public ::testing::TestWithParam<EscapeCase> { };

TEST_P(Escapes, KeepEveryTextReadable)
{
    const QByteArray written = ApiJson::write(QJsonArray{GetParam().text});
    EXPECT_EQ(written, "[\n  \"" + GetParam().written + "\"\n]");
    // Whatever was written, a JSON reader reads it back.
    EXPECT_FALSE(QJsonDocument::fromJson(written).isNull());
}

INSTANTIATE_TEST_SUITE_P(Texts, Escapes,
    ::testing::Values(EscapeCase{"slash", QStringLiteral("a/b"), "a\\/b"},
        EscapeCase{"quoteAndBackslash", QStringLiteral("\"\\"), "\\\"\\\\"},
        EscapeCase{"lineBreaks", QStringLiteral("a\nb\tc\r"), "a\\nb\\tc\\r"},
        EscapeCase{"control", QString(QChar(0x01)) + QChar(0x1F), "\\u0001\\u001f"},
        EscapeCase{"nul", QString(QChar(0)), "\\u0000"},
        EscapeCase{"otherScripts", QStringLiteral("ключ \u2192 😀"), QStringLiteral("ключ \u2192 😀").toUtf8()},
        EscapeCase{"loneHighSurrogate", QString(QChar(0xD83D)) + u'x', "\xEF\xBF\xBDx"},
        EscapeCase{"loneLowSurrogate", QString(QChar(0xDE00)), "\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApiJsonWriter, FallsBackByteForByteForWhatItCannotWrite)
{
    EXPECT_EQ(ApiJson::encode(QJsonObject{{QStringLiteral("d"), std::numeric_limits<double>::quiet_NaN()}}),
        QByteArray(R"({"error":"Internal encoding error"})"));
    EXPECT_EQ(QByteArray(ApiJson::fallbackBody).size(), 35);
    EXPECT_EQ(ApiJson::encode(QJsonValue(QStringLiteral("bare text"))), QByteArray(ApiJson::fallbackBody));
}

TEST(ApiJsonWriter, WritesDatesInUtcWholeSecondsAndUuidsUpperCase)
{
    const QDateTime local(QDate(2025, 1, 31), QTime(10, 5, 0, 999), QTimeZone(3600));
    EXPECT_EQ(ApiJson::date(local), QStringLiteral("2025-01-31T09:05:00Z"));
    EXPECT_EQ(ApiJson::uuid(QUuid(QStringLiteral("{6f2a0c4e-1111-4222-8333-44445555abcd}"))),
        QStringLiteral("6F2A0C4E-1111-4222-8333-44445555ABCD"));
}

class ClientConfiguration : public ::testing::TestWithParam<quint16> { };

TEST_P(ClientConfiguration, PointsAtTheServerWithItsToken)
{
    const quint16 port = GetParam();
    const QString text = MCPConfig::generate(port, QStringLiteral("abc123"));
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port);
    EXPECT_TRUE(text.contains(QStringLiteral("http:\\/\\/127.0.0.1:%1\\/api\\/v1").arg(port)));
    const QJsonObject server = QJsonDocument::fromJson(text.toUtf8())
                                   .object()
                                   .value(QStringLiteral("mcpServers"))
                                   .toObject()
                                   .value(QStringLiteral("orvanta"))
                                   .toObject();
    EXPECT_EQ(server.value(QStringLiteral("url")).toString(), base);
    EXPECT_EQ(server.value(QStringLiteral("transport")).toObject().value(QStringLiteral("baseUrl")).toString(), base);
    EXPECT_EQ(server.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
        QStringLiteral("Bearer abc123"));
    const QJsonObject resources
        = server.value(QStringLiteral("capabilities")).toObject().value(QStringLiteral("resources")).toObject();
    EXPECT_EQ(resources.size(), 9);
    EXPECT_EQ(resources.value(QStringLiteral("status")).toObject().value(QStringLiteral("uri")).toString(),
        base + QStringLiteral("/status"));
    const QJsonObject recent = resources.value(QStringLiteral("transcription-recent")).toObject();
    EXPECT_EQ(recent.value(QStringLiteral("uriTemplate")).toString(), base + QStringLiteral("/transcriptions/recent"));
    EXPECT_FALSE(recent.contains(QStringLiteral("uri")));
    const QJsonObject list = resources.value(QStringLiteral("transcriptions")).toObject();
    EXPECT_TRUE(list.contains(QStringLiteral("uri")));
    EXPECT_FALSE(list.contains(QStringLiteral("uriTemplate")));
    EXPECT_EQ(resources.value(QStringLiteral("transcription-summary")).toObject().value(QStringLiteral("uriTemplate")).toString(),
        base + QStringLiteral("/transcriptions/{id}/summary"));
}

INSTANTIATE_TEST_SUITE_P(Ports, ClientConfiguration, ::testing::Values(quint16(52778), quint16(1)));

TEST(RequestLogTest, KeepsTheLatestTwoHundredOldestFirst)
{
    RequestLog log;
    int changes = 0;
    QObject::connect(&log, &RequestLog::entriesChanged, [&] { ++changes; });
    for (int i = 0; i < 201; ++i)
        log.append(QStringLiteral("GET"), QStringLiteral("/r%1").arg(i), 200);
    ASSERT_EQ(log.entries().size(), RequestLog::maxEntries);
    EXPECT_EQ(log.entries().first().path, QStringLiteral("/r1"));
    EXPECT_EQ(log.entries().last().path, QStringLiteral("/r200"));
    EXPECT_EQ(log.entries().last().statusCode, 200);
    log.clear();
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST(RequestLogTest, WritesOneLinePerEntry)
{
    const QDateTime at(QDate(2025, 1, 31), QTime(14, 5, 9), QTimeZone::utc());
    const QList<RequestLog::Entry> entries{{QUuid::createUuid(), at, QStringLiteral("GET"), QStringLiteral("/api/v1/status"), 200},
        {QUuid::createUuid(), at.addSecs(1), QStringLiteral("OPTIONS"), QStringLiteral("/api/v1/x"), 204}};
    EXPECT_EQ(RequestLog::logText(entries.mid(0, 1), QTimeZone::utc()),
        QStringLiteral("2025-01-31 14:05:09  GET /api/v1/status \u2192 200"));
    EXPECT_EQ(RequestLog::logText(entries, QTimeZone::utc()),
        QStringLiteral("2025-01-31 14:05:09  GET /api/v1/status \u2192 200\n2025-01-31 14:05:10  OPTIONS /api/v1/x \u2192 204"));
    EXPECT_EQ(RequestLog::logText({}, QTimeZone::utc()), QString());
}

struct TextCase {
    const char* text;
    bool allowed;
};

class Hosts : public ::testing::TestWithParam<TextCase> { };

TEST_P(Hosts, OnlyNameThisServer)
{
    EXPECT_EQ(HostGuard::allowsHost(GetParam().text, 52778), GetParam().allowed) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, Hosts,
    ::testing::Values(TextCase{"127.0.0.1:52778", true}, TextCase{"localhost:52778", true},
        TextCase{"LocalHost:52778", true}, TextCase{"", false}, TextCase{"127.0.0.1", false},
        TextCase{"localhost", false}, TextCase{"evil.test", false}, TextCase{"evil.test:52778", false},
        TextCase{"127.0.0.1.evil.test:52778", false}, TextCase{"localhost:1234", false},
        TextCase{"localhost:527780", false}, TextCase{"x127.0.0.1:52778", false}, TextCase{"[::1]:52778", false}));

class Origins : public ::testing::TestWithParam<TextCase> { };

TEST_P(Origins, AreLoopbackPagesOnly)
{
    EXPECT_EQ(HostGuard::isLoopbackOrigin(GetParam().text), GetParam().allowed) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, Origins,
    ::testing::Values(TextCase{"http://localhost:3000", true}, TextCase{"https://127.0.0.1", true},
        TextCase{"http://[::1]:8080", true}, TextCase{"http://LOCALHOST", true}, TextCase{"http://evil.test", false},
        TextCase{"http://localhost.evil.test", false}, TextCase{"http://127.0.0.1.evil.test:80", false},
        TextCase{"http://localhost:3000/path", false}, TextCase{"null", false}, TextCase{"", false},
        TextCase{"file://localhost", false}, TextCase{"http://[::1]x", false}, TextCase{"http://localhost:", false}));

struct AuthorizationCase {
    const char* header;
    bool authorized;
};

class Authorizations : public ::testing::TestWithParam<AuthorizationCase> { };

TEST_P(Authorizations, NeedTheWholeToken)
{
    const QByteArray token(64, 'a');
    EXPECT_EQ(HostGuard::isAuthorized(GetParam().header, token), GetParam().authorized) << GetParam().header;
}

INSTANTIATE_TEST_SUITE_P(Table, Authorizations,
    ::testing::Values(AuthorizationCase{"Bearer aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
        AuthorizationCase{"", false}, AuthorizationCase{"Bearer ", false},
        AuthorizationCase{"Bearer aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false},
        AuthorizationCase{"Bearer aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        AuthorizationCase{"Basic aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        AuthorizationCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}));

struct HeadCase {
    const char* name;
    QByteArray head; // without the empty line that ends it
    bool taken;
    QByteArray host = {};
    QByteArray authorization = {};
    bool keepAlive = true;
    qint64 bodyLength = 0;
};

void PrintTo(const HeadCase& head, std::ostream* out)
{
    *out << head.name;
}

class RequestHeads : public ::testing::TestWithParam<HeadCase> { };

TEST_P(RequestHeads, AreTakenOnlyWhenTheyLeaveNoDoubt)
{
    const HeadCase& c = GetParam();
    const std::optional<RequestHead> head = RequestHead::parse(c.head);
    ASSERT_EQ(head.has_value(), c.taken);
    if (!head)
        return;
    EXPECT_EQ(head->host, c.host);
    EXPECT_EQ(head->authorization, c.authorization);
    EXPECT_EQ(head->keepAlive, c.keepAlive);
    EXPECT_EQ(head->bodyLength, c.bodyLength);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestHeads,
    ::testing::Values(HeadCase{"plain", "GET /a HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer t", true, "h", "Bearer t"},
        HeadCase{"bareLineFeeds", "GET /a HTTP/1.1\nHost: h\nContent-Length: 3", true, "h", "", true, 3},
        HeadCase{"oldVersionCloses", "GET /a HTTP/1.0\r\nHost: h", true, "h", "", false},
        HeadCase{"oldVersionKeptAlive", "GET /a HTTP/1.0\r\nConnection: Keep-Alive", true, "", "", true},
        HeadCase{"closeWins", "GET /a HTTP/1.1\r\nConnection: keep-alive, close", true, "", "", false},
        HeadCase{"foldedWithASpace", "GET /a HTTP/1.1\r\nX-Note: a\r\n Authorization: Bearer t", false},
        HeadCase{"foldedWithATab", "GET /a HTTP/1.1\r\nHost: h\r\n\tHost: evil.test", false},
        HeadCase{"foldedRightAfterTheRequestLine", "GET /a HTTP/1.1\r\n Host: h", false},
        HeadCase{"twoAuthorizations", "GET /a HTTP/1.1\r\nAuthorization: a\r\nauthorization: a", false},
        HeadCase{"twoLengths", "GET /a HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 0", false},
        HeadCase{"negativeLength", "GET /a HTTP/1.1\r\nContent-Length: -1", false},
        HeadCase{"lengthTooLargeForANumber", "GET /a HTTP/1.1\r\nContent-Length: 99999999999999999999", false},
        HeadCase{"bodyInPieces", "GET /a HTTP/1.1\r\nTransfer-Encoding: chunked", false},
        HeadCase{"noFieldName", "GET /a HTTP/1.1\r\n: value", false},
        HeadCase{"noColon", "GET /a HTTP/1.1\r\nHost", false},
        HeadCase{"absoluteTarget", "GET http://h/a HTTP/1.1", false},
        HeadCase{"secondVersion", "GET /a HTTP/2.0", false},
        HeadCase{"noVersion", "GET /a", false},
        HeadCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every head of the corpus that seeds the fuzzing, and every cut of it, is refused or taken with what the
// server relies on.
TEST(RequestHeadCorpus, IsReadAsTheServerNeedsWhereverItIsCut)
{
    const QDir seeds(QStringLiteral(DEVELOPER_API_HEAD_SEEDS));
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(seeds.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray wire = file.readAll();
        for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
            const std::optional<std::string> fault = DeveloperApiTesting::requestHeadFault(QByteArrayView(wire).first(cut));
            EXPECT_FALSE(fault) << name.toStdString() << " cut at " << cut << ": " << fault.value_or("");
        }
    }
}

TEST(AccessTokenTest, IsMadeOnceKeptPrivateAndReplacedOnRequest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("support/developer-api-token"));
    AccessToken token(path);
    const QByteArray first = token.value();
    EXPECT_TRUE(AccessToken::isWellFormed(first));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    // Another start reads the same token.
    EXPECT_EQ(AccessToken(path).value(), first);

    const QByteArray second = token.regenerate();
    EXPECT_TRUE(AccessToken::isWellFormed(second));
    EXPECT_NE(second, first);
    EXPECT_EQ(token.value(), second);
    EXPECT_EQ(AccessToken(path).value(), second);

    // A damaged file gets a fresh token rather than authorizing what it holds.
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("short");
    damaged.close();
    const QByteArray third = AccessToken(path).value();
    EXPECT_TRUE(AccessToken::isWellFormed(third));
    EXPECT_NE(third, "short");
}

TEST(DeveloperSettings, KeepThePortUsableAndSignalTheSwitches)
{
    UsageRecorder usage;
    const auto store = SettingsStore::inMemory();
    DeveloperAPI::Settings settings(*store);
    EXPECT_EQ(settings.port(), 52778);
    EXPECT_EQ(settings.serverURL(), QStringLiteral("http://127.0.0.1:52778"));
    settings.setPort(8080);
    EXPECT_EQ(settings.serverURL(), QStringLiteral("http://127.0.0.1:8080"));
    for (const qint64 refused : {qint64(0), qint64(70000), qint64(-1)}) {
        settings.setPort(refused);
        EXPECT_EQ(settings.port(), 8080);
    }
    for (const qint64 stored : {qint64(0), qint64(70000), qint64(-5)}) {
        store->setInt64(QStringLiteral("developer.serverPort"), stored);
        EXPECT_EQ(settings.port(), 52778) << stored;
    }
    settings.setIsServerEnabled(true);
    settings.setEnableCORS(false);
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Settings_DeveloperAPI_toggled"), {{QStringLiteral("enabled"), QStringLiteral("true")}}},
            {QStringLiteral("App_Settings_DeveloperAPI_cors"), {{QStringLiteral("enabled"), QStringLiteral("false")}}}}));
}

} // namespace
