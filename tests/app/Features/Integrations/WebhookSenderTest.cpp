#include "Features/Integrations/Services/Sender.h"

#include "IntegrationsTesting.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Integrations;
using namespace IntegrationsTesting;
using Route = LoopbackHttpServer::Route;

namespace {

Route answer(int status, QByteArray body = {}, QByteArray extraHeaders = {})
{
    Route route;
    route.status = status;
    route.reason = "Status";
    route.body = std::move(body);
    route.extraHeaders = std::move(extraHeaders);
    return route;
}

Route stall()
{
    Route route;
    route.delay = std::chrono::seconds(30);
    return route;
}

struct DeliveryCase {
    const char* name;
    QList<Route> answers;
    bool closedPort = false;
    bool stopInWait = false;
    int requests = 0; // as the server saw them
    int waits = 0;
    // Empty for success; otherwise the error's message begins with it.
    const char* message = "";
    std::optional<IntegrationError::Kind> kind = std::nullopt;
};

void PrintTo(const DeliveryCase& c, std::ostream* out)
{
    *out << c.name;
}

class WebhookDeliveryTest : public ::testing::TestWithParam<DeliveryCase> { };

TEST_P(WebhookDeliveryTest, RetriesOnlyPassingTroubleOnce)
{
    const DeliveryCase& c = GetParam();
    LoopbackHttpServer server;
    for (const Route& route : c.answers)
        server.answerNext(route);
    QString address = server.url(QStringLiteral("/hook"));
    if (c.closedPort) {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        address = QStringLiteral("http://127.0.0.1:%1/hook").arg(closed.serverPort());
    }
    RecordedWaits waits;
    std::stop_source stop;
    if (c.stopInWait)
        waits.stopAtFirst = &stop;
    const Sender sender({std::chrono::milliseconds(300), waits.waiter()});

    std::exception_ptr failure;
    try {
        onWorker([&] { return sender.sendWebhook(QStringLiteral("{}"), address, {}, stop.get_token()); });
    } catch (...) {
        failure = std::current_exception();
    }

    if (!c.closedPort)
        EXPECT_EQ(server.requestCount(), c.requests);
    ASSERT_EQ(waits.waits.size(), std::size_t(c.waits));
    for (const std::chrono::milliseconds wait : waits.waits) {
        EXPECT_GE(wait.count(), 1000);
        EXPECT_LE(wait.count(), 1100);
    }
    if (c.stopInWait) {
        ASSERT_TRUE(failure);
        EXPECT_THROW(std::rethrow_exception(failure), Core::CancelledError);
        return;
    }
    if (std::string(c.message).empty()) {
        EXPECT_FALSE(failure);
        return;
    }
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const IntegrationError& error) {
        EXPECT_TRUE(error.userMessage().startsWith(QString::fromUtf8(c.message))) << error.what();
        if (c.kind)
            EXPECT_EQ(error.kind(), *c.kind);
    }
}

const Route kNotUtf8 = answer(500, QByteArray("\xff\xfe broken", 9));

INSTANTIATE_TEST_SUITE_P(Answers, WebhookDeliveryTest,
    ::testing::Values(DeliveryCase{"a 503 then a 200", {answer(503), answer(200)}, false, false, 2, 1, ""},
        DeliveryCase{"a 404 at once", {answer(404, "gone")}, false, false, 1, 0,
            "Received unexpected status: 404.\nDetails: gone", IntegrationError::Kind::unexpectedStatusCode},
        DeliveryCase{"a 500 twice with a body that is no text", {kNotUtf8, kNotUtf8}, false, false, 2, 1,
            "Maximum retries reached.\nLast error: Received unexpected status: 500.\nDetails: Could not decode "
            "response",
            IntegrationError::Kind::maxRetriesReached},
        DeliveryCase{"a redirect elsewhere, not followed",
            {answer(307, {}, "Location: http://127.0.0.1:1/elsewhere\r\n")}, false, false, 1, 0,
            "Received unexpected status: 307.", IntegrationError::Kind::unexpectedStatusCode},
        DeliveryCase{"a closed port", {}, true, false, 0, 1, "Maximum retries reached.\nLast error: Request failed: ",
            IntegrationError::Kind::maxRetriesReached},
        DeliveryCase{"a server that stalls", {stall(), stall()}, false, false, 2, 1,
            "Maximum retries reached.\nLast error: Request failed: ", IntegrationError::Kind::maxRetriesReached},
        DeliveryCase{"a 204 counts as success", {answer(204)}, false, false, 1, 0, ""},
        DeliveryCase{"a 429 is retried", {answer(429), answer(200)}, false, false, 2, 1, ""},
        DeliveryCase{"a stop during the wait", {answer(503), answer(200)}, false, true, 1, 1, ""}));

// Receivers that take the request and then hold the send: each ends with
// a clear error within the deadline, however the receiver stalls.
struct SlowReceiverCase {
    const char* name;
    Route route; // for every attempt
    int requests = 0;
    const char* message = ""; // how the error's message begins
};

void PrintTo(const SlowReceiverCase& c, std::ostream* out)
{
    *out << c.name;
}

Route dripping()
{
    // A byte every tenth of a second: data never stops moving, and the
    // answer would take a minute.
    Route route = answer(200, QByteArray(600, 'x'));
    route.dripBytes = 1;
    route.dripInterval = std::chrono::milliseconds(100);
    return route;
}

Route silentAfterTheHead()
{
    Route route = answer(200, "never sent");
    route.stopAfter = 0;
    return route;
}

class WebhookSlowReceiverTest : public ::testing::TestWithParam<SlowReceiverCase> { };

TEST_P(WebhookSlowReceiverTest, EndsWithAClearErrorWithinTheDeadline)
{
    const SlowReceiverCase& c = GetParam();
    LoopbackHttpServer server;
    for (int attempt = 0; attempt < Sender::maxAttempts; ++attempt)
        server.answerNext(c.route);
    RecordedWaits waits;
    const Sender::Options options{std::chrono::milliseconds(500), waits.waiter(), std::chrono::seconds(2)};
    const Sender sender(options);
    QElapsedTimer clock;
    clock.start();
    const IntegrationError error
        = errorOf([&] { sender.sendWebhook(QStringLiteral("{}"), server.url(QStringLiteral("/hook")), {}); });
    EXPECT_TRUE(error.userMessage().startsWith(QString::fromUtf8(c.message))) << error.what();
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(options.deadline + std::chrono::seconds(20)).count());
    EXPECT_EQ(server.requestCount(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Receivers, WebhookSlowReceiverTest,
    ::testing::Values(
        SlowReceiverCase{"a receiver that drips its answer, not retried", dripping(), 1,
            "Request failed: The exchange did not end within 2 s."},
        SlowReceiverCase{"a receiver that never answers", stall(), 2,
            "Maximum retries reached.\nLast error: Request failed: No answer began within 0.5 s"},
        SlowReceiverCase{"a receiver silent after its head", silentAfterTheHead(), 2,
            "Maximum retries reached.\nLast error: Request failed: Nothing moved for 0.5 s while the answer was read."}));

struct AuthCase {
    const char* name;
    WebhookAuth auth;
    const char* path;
    // The request's target and the header it must carry, or the error.
    const char* target;
    QByteArray header;
    QByteArray value;
    const char* error = "";
};

void PrintTo(const AuthCase& c, std::ostream* out)
{
    *out << c.name;
}

class WebhookAuthTest : public ::testing::TestWithParam<AuthCase> { };

TEST_P(WebhookAuthTest, AppliesTheCredentialsUnchangedOrSendsNothing)
{
    const AuthCase& c = GetParam();
    LoopbackHttpServer server;
    server.answerNext(answer(200));
    const Sender sender;
    const QString address = server.url(QString::fromLatin1(c.path));
    if (*c.error) {
        const IntegrationError error
            = errorOf([&] { sender.sendWebhook(QStringLiteral("{\"a\": 1}"), address, c.auth); });
        EXPECT_EQ(error.userMessage().toStdString(), c.error);
        EXPECT_EQ(server.requestCount(), 0);
        return;
    }
    onWorker([&] { return sender.sendWebhook(QStringLiteral("{\"a\": 1}"), address, c.auth); });
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Capture& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target.toStdString(), c.target);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, "{\"a\": 1}");
    if (!c.header.isEmpty())
        EXPECT_EQ(request.header(c.header), c.value);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WebhookAuthTest,
    ::testing::Values(AuthCase{"basic with an empty password", {WebhookAuth::Basic{"u", ""}}, "/hook", "/hook",
                          "Authorization", "Basic dTo="},
        AuthCase{"an empty bearer token", {WebhookAuth::BearerToken{""}}, "/hook", "/hook", "Authorization", "Bearer"},
        AuthCase{"a key in the query", {WebhookAuth::ApiKey{"X-Key", "v", ApiKeyLocation::queryParam}}, "/hook?a=1",
            "/hook?a=1&X-Key=v", {}, {}},
        AuthCase{"a key with delimiters in the query",
            {WebhookAuth::ApiKey{"k", "a&b=c+d", ApiKeyLocation::queryParam}}, "/hook", "/hook?k=a%26b%3Dc%2Bd", {},
            {}},
        AuthCase{"the Make key", {WebhookAuth::ApiKey{"x-make-apikey", "mk", ApiKeyLocation::header}}, "/hook",
            "/hook", "x-make-apikey", "mk"},
        AuthCase{"a header name with a blank",
            {WebhookAuth::ApiKey{"X Key", "v", ApiKeyLocation::header}}, "/hook", "", {}, {}, "Invalid header: X Key"},
        AuthCase{"a header value with a line break",
            {WebhookAuth::ApiKey{"X-Key", "v\r\nX-Other: 1", ApiKeyLocation::header}}, "/hook", "", {}, {},
            "Invalid header: X-Key"},
        AuthCase{"a token with a line break", {WebhookAuth::BearerToken{"t\nX: 1"}}, "/hook", "", {}, {},
            "Invalid header: Authorization"}));

TEST(WebhookAddresses, OnlySecureOrLocalAddressesAreReached)
{
    const Sender sender;
    for (const char* address : {"http://example.com/hook", "ftp://127.0.0.1/hook", "not an address", "https://",
             "file:///etc/passwd"}) {
        const IntegrationError error = errorOf([&] { sender.sendWebhook(QStringLiteral("{}"), QString::fromLatin1(address), {}); });
        EXPECT_EQ(error.kind(), IntegrationError::Kind::invalidURL) << address;
        EXPECT_EQ(error.userMessage(), QStringLiteral("Invalid URL: ") + QString::fromLatin1(address));
    }
    LoopbackHttpServer server;
    server.answerNext(answer(200));
    onWorker([&] {
        return sender.sendWebhook(
            QStringLiteral("{}"), QStringLiteral("http://127.0.0.1:%1/hook").arg(server.port()), {});
    });
    EXPECT_EQ(server.requestCount(), 1);
}

struct LocalNameCase {
    const char* name;
    QStringList resolved; // what the name "n8n" resolves to
    bool reached;
};

void PrintTo(const LocalNameCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocalNameTest : public ::testing::TestWithParam<LocalNameCase> { };

// Plain http to a name of the user's network goes out only when the name
// stands for private addresses alone, and then to the address checked.
TEST_P(LocalNameTest, PlainHttpToANameGoesOnlyWhereItResolvesPrivately)
{
    const LocalNameCase& c = GetParam();
    LoopbackHttpServer server;
    server.route(QStringLiteral("/hook"), {});
    QStringList asked;
    Sender::Options options;
    options.resolve = [&](const QString& host) {
        asked.append(host);
        QList<QHostAddress> addresses;
        for (const QString& text : c.resolved)
            addresses.append(QHostAddress(text));
        return addresses;
    };
    const Sender sender(options);
    const QString address = QStringLiteral("http://n8n:%1/hook").arg(server.port());

    if (c.reached) {
        onWorker([&] { return sender.sendWebhook(QStringLiteral("{}"), address, {}); });
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.requests().first().header("Host"), QStringLiteral("n8n:%1").arg(server.port()).toUtf8());
    } else {
        const IntegrationError error = errorOf([&] { sender.sendWebhook(QStringLiteral("{}"), address, {}); });
        EXPECT_EQ(error.userMessage(),
            QStringLiteral("Request failed: n8n is not on your own network. Plain http:// goes only to this "
                           "computer or your own "
                           "network; use its https:// address."));
        EXPECT_EQ(server.requestCount(), 0);
    }
    EXPECT_EQ(asked, QStringList{QStringLiteral("n8n")});
}

INSTANTIATE_TEST_SUITE_P(Table, LocalNameTest,
    ::testing::Values(LocalNameCase{"thisMachine", {"127.0.0.1"}, true},
        LocalNameCase{"thisMachineAndAPrivateNetwork", {"127.0.0.1", "10.0.0.7", "fd00::7"}, true},
        LocalNameCase{"aPublicAddress", {"93.184.216.34"}, false},
        LocalNameCase{"privateAndPublicMixed", {"127.0.0.1", "8.8.8.8"}, false},
        LocalNameCase{"aPublicAddressInAnIpv6Disguise", {"::ffff:8.8.8.8"}, false},
        LocalNameCase{"noAnswer", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
