#include "EngineFixture.h"

#include "Brelin/HttpExchange.h"
#include "TestSupport/LogCapture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Case = Karvex::Error::Case;
using Karvex::Event;
using Karvex::Result;
using Karvex::Usage;

// Over the loopback server, as the application reaches a provider.
class EngineOverLoopback : public ModelListTest {
protected:
    void storeAll(const QString& key = QString::fromLatin1(ModelListTest::key))
    {
        for (const EngineKind kind : {EngineKind::anthropic, EngineKind::openAI, EngineKind::gemini})
            storeKey(providerOf(kind), key);
    }

    Ending streamed(EngineKind kind, Karvex::Environment environment)
    {
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, std::move(environment));
        return offMain([&] { return drain(engine->stream(QStringLiteral("Be brief."), QStringLiteral("Hi"), {256, true}, modelOf(kind), {})); });
    }
    Ending streamed(EngineKind kind) { return streamed(kind, environment()); }

    Ending once(EngineKind kind, Karvex::Environment environment)
    {
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, std::move(environment));
        return offMain([&] { return callOnce(*engine, QStringLiteral("Be brief."), QStringLiteral("Hi"), {256, false}, modelOf(kind)); });
    }
    Ending once(EngineKind kind) { return once(kind, environment()); }
};

Ending failure(Case kind, const char* message, std::optional<int> status = {}, std::optional<int> retryAfter = {},
    QList<Event> events = {})
{
    return {std::move(events), kind, QString::fromUtf8(message), status, retryAfter};
}

enum class KeyState { stored, missing, empty, withLineBreak };

struct FailureCase {
    const char* name;
    EngineKind engine;
    KeyState key;
    LoopbackHttpServer::Route route;
    std::optional<Ending> stream;
    std::optional<Ending> once;
};

LoopbackHttpServer::Route answer(int status, QByteArray body, QByteArray headers = {})
{
    LoopbackHttpServer::Route route;
    route.status = status;
    route.reason = status == 200 ? "OK" : "Status";
    route.body = std::move(body);
    route.extraHeaders = std::move(headers);
    return route;
}

// A body that ends, connection and all, after `body`.
LoopbackHttpServer::Route cut(QByteArray body)
{
    LoopbackHttpServer::Route route = answer(200, std::move(body), "Content-Type: text/event-stream\r\n");
    route.announceLength = false;
    return route;
}

const QByteArray rateLimited = R"({"error":{"type":"rate_limit_error","message":"rate limited"}})";
const QByteArray overloaded = R"({"error":{"code":500,"message":"overloaded"}})";
const QByteArray refusedKey = R"({"error":{"message":"API key not valid"}})";
const char* const streamingFailed = "Streaming request failed";

const QByteArray anthropicTwoTokens = "event: content_block_delta\n"
                                      R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}})"
                                      "\n\nevent: content_block_delta\n"
                                      R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}})"
                                      "\n\n";
const QByteArray openAITwoTokens = "event: response.output_text.delta\n"
                                   R"(data: {"type":"response.output_text.delta","delta":"Hel"})"
                                   "\n\nevent: response.output_text.delta\n"
                                   R"(data: {"type":"response.output_text.delta","delta":"lo"})"
                                   "\n\n";
const QByteArray geminiTwoTokens = R"(data: {"candidates":[{"content":{"parts":[{"text":"Hel"}]}}]})"
                                   "\r\n\r\n"
                                   R"(data: {"candidates":[{"content":{"parts":[{"text":"lo"}]}}]})"
                                   "\r\n\r\n";
const QList<Event> twoTokens{Event::makeToken(QStringLiteral("Hel")), Event::makeToken(QStringLiteral("lo"))};

const FailureCase failureCases[] = {
    {"AnthropicKeyMissing", EngineKind::anthropic, KeyState::missing, {}, failure(Case::notConfigured, "Anthropic API key missing"),
        failure(Case::notConfigured, "Anthropic API key missing")},
    {"AnthropicKeyEmpty", EngineKind::anthropic, KeyState::empty, {}, failure(Case::notConfigured, "Anthropic API key missing"),
        failure(Case::notConfigured, "Anthropic API key missing")},
    {"AnthropicKeyWithLineBreak", EngineKind::anthropic, KeyState::withLineBreak, {},
        failure(Case::notConfigured, "Anthropic API key is not valid"), failure(Case::notConfigured, "Anthropic API key is not valid")},
    {"OpenAIKeyMissing", EngineKind::openAI, KeyState::missing, {}, failure(Case::notConfigured, "OpenAI API key missing"),
        failure(Case::notConfigured, "OpenAI API key missing")},
    {"OpenAIKeyEmpty", EngineKind::openAI, KeyState::empty, {}, failure(Case::notConfigured, "OpenAI API key missing"),
        failure(Case::notConfigured, "OpenAI API key missing")},
    {"OpenAIKeyWithLineBreak", EngineKind::openAI, KeyState::withLineBreak, {},
        failure(Case::notConfigured, "OpenAI API key is not valid"), failure(Case::notConfigured, "OpenAI API key is not valid")},
    {"GeminiKeyMissing", EngineKind::gemini, KeyState::missing, {}, failure(Case::notConfigured, "Gemini API key missing"),
        failure(Case::notConfigured, "Gemini API key missing")},
    {"GeminiKeyEmpty", EngineKind::gemini, KeyState::empty, {}, failure(Case::notConfigured, "Gemini API key missing"),
        failure(Case::notConfigured, "Gemini API key missing")},
    {"GeminiKeyWithLineBreak", EngineKind::gemini, KeyState::withLineBreak, {},
        failure(Case::notConfigured, "Gemini API key is not valid"), failure(Case::notConfigured, "Gemini API key is not valid")},

    {"Anthropic401", EngineKind::anthropic, KeyState::stored, answer(401, refusedKey),
        failure(Case::auth, "Unauthorized/Forbidden", 401), failure(Case::auth, "Unauthorized/Forbidden", 401)},
    {"OpenAI401", EngineKind::openAI, KeyState::stored, answer(401, refusedKey),
        failure(Case::transport, "API key not valid", 401), failure(Case::auth, "Unauthorized/Forbidden", 401)},
    {"Gemini401", EngineKind::gemini, KeyState::stored, answer(401, refusedKey),
        failure(Case::auth, "API key not valid", 401), failure(Case::auth, "Unauthorized/Forbidden", 401)},
    {"Anthropic403", EngineKind::anthropic, KeyState::stored, answer(403, "forbidden"),
        failure(Case::auth, "Unauthorized/Forbidden", 403), failure(Case::auth, "Unauthorized/Forbidden", 403)},
    {"Gemini403", EngineKind::gemini, KeyState::stored, answer(403, "forbidden"), failure(Case::auth, "forbidden", 403),
        failure(Case::auth, "Unauthorized/Forbidden", 403)},

    {"Anthropic429", EngineKind::anthropic, KeyState::stored, answer(429, rateLimited, "Retry-After: 7\r\n"),
        failure(Case::transport, streamingFailed, 429, 7), failure(Case::transport, "rate limited", 429, 7)},
    {"OpenAI429", EngineKind::openAI, KeyState::stored, answer(429, rateLimited, "Retry-After: 7\r\n"),
        failure(Case::transport, "rate limited", 429, 7), failure(Case::transport, "rate limited", 429, 7)},
    {"Gemini429", EngineKind::gemini, KeyState::stored, answer(429, rateLimited, "Retry-After: 7\r\n"),
        failure(Case::transport, "rate limited", 429, 7), failure(Case::transport, "rate limited", 429, 7)},

    {"Anthropic500Json", EngineKind::anthropic, KeyState::stored, answer(500, overloaded),
        failure(Case::transport, streamingFailed, 500), failure(Case::transport, "overloaded", 500)},
    {"OpenAI500Json", EngineKind::openAI, KeyState::stored, answer(500, overloaded),
        failure(Case::transport, "overloaded", 500), failure(Case::transport, "overloaded", 500)},
    {"Gemini500Json", EngineKind::gemini, KeyState::stored, answer(500, overloaded),
        failure(Case::transport, "overloaded", 500), failure(Case::transport, "overloaded", 500)},
    {"Anthropic500Plain", EngineKind::anthropic, KeyState::stored, answer(500, "upstream broke"),
        failure(Case::transport, streamingFailed, 500), failure(Case::transport, "upstream broke", 500)},
    {"OpenAI500Plain", EngineKind::openAI, KeyState::stored, answer(500, "upstream\r\nbroke"),
        failure(Case::transport, "upstreambroke", 500), failure(Case::transport, "upstream \nbroke", 500)},
    {"Gemini500Plain", EngineKind::gemini, KeyState::stored, answer(500, "upstream broke"),
        failure(Case::transport, "upstream broke", 500), failure(Case::transport, "upstream broke", 500)},
    {"Anthropic500Empty", EngineKind::anthropic, KeyState::stored, answer(500, {}),
        failure(Case::transport, streamingFailed, 500), failure(Case::transport, "", 500)},
    {"OpenAI500Empty", EngineKind::openAI, KeyState::stored, answer(500, {}), failure(Case::transport, "", 500),
        failure(Case::transport, "", 500)},
    {"Gemini500Empty", EngineKind::gemini, KeyState::stored, answer(500, {}),
        failure(Case::transport, streamingFailed, 500), failure(Case::transport, "", 500)},

    // The key header must not follow a redirect anywhere.
    {"Anthropic302", EngineKind::anthropic, KeyState::stored, answer(302, {}, "Location: http://127.0.0.1:9/\r\n"),
        failure(Case::transport, streamingFailed, 302), failure(Case::transport, "", 302)},
    {"OpenAI302", EngineKind::openAI, KeyState::stored, answer(302, {}, "Location: http://127.0.0.1:9/\r\n"),
        failure(Case::transport, "", 302), failure(Case::transport, "", 302)},
    {"Gemini302", EngineKind::gemini, KeyState::stored, answer(302, {}, "Location: http://127.0.0.1:9/\r\n"),
        failure(Case::transport, streamingFailed, 302), failure(Case::transport, "", 302)},

    {"AnthropicCutAfterTwoTokens", EngineKind::anthropic, KeyState::stored, cut(anthropicTwoTokens),
        failure(Case::transport, "The answer from Anthropic ended before it was complete", {}, {}, twoTokens), {}},
    {"OpenAICutAfterTwoTokens", EngineKind::openAI, KeyState::stored, cut(openAITwoTokens),
        failure(Case::transport, "The answer from OpenAI ended before it was complete", {}, {}, twoTokens), {}},
    // Gemini closes no answer with an event of its own: the body's end does.
    {"GeminiEndsWithItsBody", EngineKind::gemini, KeyState::stored, cut(geminiTwoTokens),
        Ending{twoTokens + QList<Event>{Event::makeCompleted(Result{QStringLiteral("Hello"), Usage{}})}}, {}},

    {"AnthropicUndecodableAnswer", EngineKind::anthropic, KeyState::stored, answer(200, R"({"id":"msg_1","type":"message"})"),
        {}, failure(Case::transport, R"(The answer from Anthropic is unreadable: the answer."content" is missing.)")},
    {"OpenAIUndecodableAnswer", EngineKind::openAI, KeyState::stored, answer(200, R"({"output":[{"text":"x"}]})"), {},
        failure(Case::transport, R"(The answer from OpenAI is unreadable: the answer."output"[0]."type" is missing.)")},
    {"GeminiUndecodableAnswer", EngineKind::gemini, KeyState::stored,
        answer(200, R"({"candidates":[{"content":{"role":"model"}}]})"), {},
        failure(Case::transport,
            R"(The answer from Gemini is unreadable: the answer."candidates"[0]."content"."parts" is missing.)")},
    {"GeminiNotJson", EngineKind::gemini, KeyState::stored, answer(200, "<html>"), {},
        failure(Case::transport, "The answer from Gemini is not JSON: illegal value.")},
};

class KarvexEngineFailure : public EngineOverLoopback, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(KarvexEngineFailure, FailsWithItsOwnMessageAfterOneRequestAtMost)
{
    const FailureCase& c = GetParam();
    switch (c.key) {
    case KeyState::stored:
        storeAll();
        break;
    case KeyState::missing:
        break;
    case KeyState::empty:
        storeAll(QString());
        break;
    case KeyState::withLineBreak:
        storeAll(QStringLiteral("sk-abc\r\nX-Injected: 1"));
        break;
    }
    int expectedRequests = 0;
    for (const bool isStreamed : {true, false}) {
        const std::optional<Ending>& expected = isStreamed ? c.stream : c.once;
        if (!expected)
            continue;
        m_server.answerNext(c.route);
        const Ending ending = isStreamed ? streamed(c.engine) : once(c.engine);
        EXPECT_EQ(describe(ending), describe(*expected)) << (isStreamed ? "streamed" : "one-shot");
        if (c.key == KeyState::stored)
            ++expectedRequests;
        else
            m_server.answerNext({}); // the queued answer stays unused
    }
    EXPECT_EQ(m_server.requestCount(), expectedRequests);
}

INSTANTIATE_TEST_SUITE_P(Engines, KarvexEngineFailure, ::testing::ValuesIn(failureCases),
    [](const auto& info) { return std::string(info.param.name); });

using KarvexEngineLoopback = EngineOverLoopback;

TEST_F(KarvexEngineLoopback, AServerNotRunningIsUnreachableWhenStreamedAndTheTransportsErrorAtOnce)
{
    storeAll();
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    Karvex::Environment nowhere = environment();
    nowhere.endpoints = Karvex::Endpoints::allAt(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    const std::pair<EngineKind, const char*> names[]
        = {{EngineKind::anthropic, "Anthropic"}, {EngineKind::openAI, "OpenAI"}, {EngineKind::gemini, "Gemini"}};
    for (const auto& [kind, name] : names) {
        const Ending ending = streamed(kind, nowhere);
        EXPECT_EQ(ending.kind, Case::unreachable);
        EXPECT_EQ(ending.message, QStringLiteral("Cannot reach %1. Check your internet connection or firewall.").arg(name));
        EXPECT_TRUE(ending.events.isEmpty());

        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, nowhere);
        const bool transportError = offMain([&] {
            try {
                engine->complete({}, QStringLiteral("Hi"), {256, false}, modelOf(kind), {});
            } catch (const Brelin::HttpExchange::Failure&) {
                return true;
            } catch (...) {
            }
            return false;
        });
        EXPECT_TRUE(transportError) << name;
    }
}

struct AnswerCase {
    const char* name;
    EngineKind engine;
    QByteArray body;
    Result result;
};

const AnswerCase answerCases[] = {
    {"AnthropicTextItemsAndCacheCounts", EngineKind::anthropic,
        R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"A"},{"type":"tool_use","id":"t","name":"n","input":{}},{"type":"text","text":"B"}],"stop_reason":"end_turn","stop_sequence":null,"usage":{"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":2,"output_tokens":7}})",
        {QStringLiteral("AB"), Usage{17, 7}, QStringLiteral("end_turn"), false}},
    {"AnthropicCutAtTheLimit", EngineKind::anthropic,
        R"({"content":[{"type":"text","text":"A"}],"stop_reason":"max_tokens","usage":{"output_tokens":3}})",
        {QStringLiteral("A"), Usage{0, 3}, QStringLiteral("max_tokens"), true}},
    {"OpenAIMessageItems", EngineKind::openAI,
        R"({"id":"resp_1","object":"response","status":"completed","output":[{"type":"reasoning","id":"rs_1","summary":[]},{"type":"message","id":"msg_1","status":"completed","role":"assistant","content":[{"type":"output_text","text":"Hel","annotations":[]},{"type":"output_text","text":"lo","annotations":[]}]}],"usage":{"input_tokens":9,"output_tokens":2,"total_tokens":11}})",
        {QStringLiteral("Hello"), Usage{9, 2}}},
    {"OpenAIFlatItemsAndChatUsageNames", EngineKind::openAI,
        R"({"output":[{"type":"output_text","text":"Hi"}],"usage":{"prompt_tokens":3,"completion_tokens":5}})",
        {QStringLiteral("Hi"), Usage{3, 5}}},
    {"OpenAIIncompleteAtTheLimit", EngineKind::openAI,
        R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[{"type":"message","content":[{"type":"output_text","text":"Hel"}]}]})",
        {QStringLiteral("Hel"), std::nullopt, QStringLiteral("max_output_tokens"), true}},
    {"GeminiTwoCandidates", EngineKind::gemini,
        R"({"candidates":[{"content":{"parts":[{"text":"A"}],"role":"model"},"finishReason":"STOP"},{"finishReason":"STOP"},{"content":{"parts":[{"text":"B"}]}}],"usageMetadata":{"promptTokenCount":10,"candidatesTokenCount":5,"totalTokenCount":20}})",
        {QStringLiteral("AB"), Usage{10, 10}, QStringLiteral("STOP"), false}},
};

class KarvexEngineAnswer : public EngineOverLoopback, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(KarvexEngineAnswer, ReadsTheOneShotAnswer)
{
    const AnswerCase& c = GetParam();
    storeAll();
    m_server.answerNext(answer(200, c.body, "Content-Type: application/json\r\n"));
    EXPECT_EQ(describe(once(c.engine)), describe(Ending{{Event::makeCompleted(c.result)}}));
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests().first().header("Content-Type"), "application/json");
}

INSTANTIATE_TEST_SUITE_P(Engines, KarvexEngineAnswer, ::testing::ValuesIn(answerCases),
    [](const auto& info) { return std::string(info.param.name); });

const std::pair<EngineKind, QByteArray> firstTokens[] = {
    {EngineKind::anthropic, anthropicTwoTokens.left(anthropicTwoTokens.indexOf("\n\n") + 2)},
    {EngineKind::openAI, openAITwoTokens.left(openAITwoTokens.indexOf("\n\n") + 2)},
    {EngineKind::gemini, geminiTwoTokens.left(geminiTwoTokens.indexOf("\r\n\r\n") + 4)},
};

TEST_F(KarvexEngineLoopback, CancellingAfterTheFirstTokenClosesTheConnectionQuietly)
{
    storeAll();
    for (const auto& [kind, first] : firstTokens) {
        // The first event, then nothing more for as long as the test runs.
        LoopbackHttpServer::Route route = answer(200, first + first + first, "Content-Type: text/event-stream\r\n");
        route.stopAfter = first.size();
        m_server.answerNext(route);
        const int before = int(m_server.requests().size());
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, environment());
        Core::Channel<Event> events = engine->stream({}, QStringLiteral("Hi"), {256, true}, modelOf(kind), {});
        const std::optional<Event> token = offMain([&] { return events.next(); });
        ASSERT_EQ(token, Event::makeToken(QStringLiteral("Hel")));
        events.cancel();
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] { return m_server.requests().size() > before && m_server.requests().last().clientClosed; }, 1s));
        EXPECT_EQ(drain(events).kind, std::nullopt);
    }
}

TEST_F(KarvexEngineLoopback, AKeyEchoedByTheProviderReachesNoMessageAndNoLog)
{
    const QString key = QString::fromLatin1(ModelListTest::key);
    storeAll();
    TestSupport::LogCapture log("Karvex.Client");
    const QByteArray echo = R"({"error":{"message":"Incorrect API key provided: )" + key.toUtf8() + " (ends "
        + key.right(9).toUtf8() + ")\"}}";
    QStringList messages;
    for (const EngineKind kind : {EngineKind::anthropic, EngineKind::openAI, EngineKind::gemini}) {
        for (const int status : {401, 500}) {
            m_server.answerNext(answer(status, echo));
            messages.append(streamed(kind).message);
            m_server.answerNext(answer(status, echo));
            messages.append(once(kind).message);
        }
    }
    EXPECT_TRUE(messages.join(' ').contains(QStringLiteral("Incorrect API key provided: [key]")));
    const QStringList everything = messages + log.messages();
    for (const QString& text : everything) {
        for (qsizetype start = 0; start + 8 <= key.size(); ++start)
            ASSERT_FALSE(text.contains(key.mid(start, 8))) << text.toStdString();
    }
}

} // namespace
