#include "EngineFixture.h"

#include <gtest/gtest.h>

namespace {

using Karvex::HTTPRequest;

constexpr const char* key = "sk-request-5c1e7a9d";

struct RequestCase {
    const char* name;
    EngineKind engine;
    bool streamed;
    std::optional<int> limit;
    const char* system;
    // Empty when no request may go out.
    const char* target;
    QList<HTTPRequest::Header> headers;
    const char* body;
    // The error of a call that cannot be sent.
    const char* error = nullptr;
};

const QList<HTTPRequest::Header> anthropicStreamed{{"Content-Type", "application/json"},
    {"Accept", "text/event-stream"}, {"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
const QList<HTTPRequest::Header> anthropicOnce{{"Content-Type", "application/json"}, {"Accept", "application/json"},
    {"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
const QList<HTTPRequest::Header> openAI{
    {"Content-Type", "application/json"}, {"Authorization", QByteArray("Bearer ") + key}};
const QList<HTTPRequest::Header> geminiStreamed{
    {"Content-Type", "application/json"}, {"Accept", "text/event-stream"}, {"x-goog-api-key", key}};
const QList<HTTPRequest::Header> geminiOnce{
    {"Content-Type", "application/json"}, {"Accept", "application/json"}, {"x-goog-api-key", key}};

const char* const anthropicURL = "https://llm.test/v1/messages";
const char* const openAIURL = "https://llm.test/v1/responses";
const char* const geminiStreamURL = "https://llm.test/v1/models/gemini-2.5-flash:streamGenerateContent?alt=sse";
const char* const geminiOnceURL = "https://llm.test/v1/models/gemini-2.5-flash:generateContent";
const char* const missingLimit = "Missing max_tokens for Anthropic request";

const RequestCase requestCases[] = {
    {"AnthropicStreamedLimitSystem", EngineKind::anthropic, true, 2048, "Be brief.", anthropicURL, anthropicStreamed,
        R"({"model":"claude-sonnet-4-5","system":"Be brief.","messages":[{"role":"user","content":[{"type":"text","text":"Hi"}]}],"max_tokens":2048,"stream":true})"},
    {"AnthropicStreamedLimitNoSystem", EngineKind::anthropic, true, 2048, "", anthropicURL, anthropicStreamed,
        R"({"model":"claude-sonnet-4-5","system":"","messages":[{"role":"user","content":[{"type":"text","text":"Hi"}]}],"max_tokens":2048,"stream":true})"},
    {"AnthropicOnceLimitSystem", EngineKind::anthropic, false, 2048, "Be brief.", anthropicURL, anthropicOnce,
        R"({"model":"claude-sonnet-4-5","system":"Be brief.","messages":[{"role":"user","content":[{"type":"text","text":"Hi"}]}],"max_tokens":2048})"},
    {"AnthropicOnceLimitNoSystem", EngineKind::anthropic, false, 2048, "", anthropicURL, anthropicOnce,
        R"({"model":"claude-sonnet-4-5","system":"","messages":[{"role":"user","content":[{"type":"text","text":"Hi"}]}],"max_tokens":2048})"},
    {"AnthropicStreamedNoLimitSystem", EngineKind::anthropic, true, {}, "Be brief.", "", {}, "", missingLimit},
    {"AnthropicStreamedNoLimitNoSystem", EngineKind::anthropic, true, {}, "", "", {}, "", missingLimit},
    {"AnthropicOnceNoLimitSystem", EngineKind::anthropic, false, {}, "Be brief.", "", {}, "", missingLimit},
    {"AnthropicOnceNoLimitNoSystem", EngineKind::anthropic, false, {}, "", "", {}, "", missingLimit},

    {"OpenAIStreamedLimitSystem", EngineKind::openAI, true, 2048, "Be brief.", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"Be brief.","input":"Hi","max_output_tokens":2048,"stream":true})"},
    {"OpenAIStreamedLimitNoSystem", EngineKind::openAI, true, 2048, "", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"","input":"Hi","max_output_tokens":2048,"stream":true})"},
    {"OpenAIStreamedNoLimitSystem", EngineKind::openAI, true, {}, "Be brief.", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"Be brief.","input":"Hi","stream":true})"},
    {"OpenAIStreamedNoLimitNoSystem", EngineKind::openAI, true, {}, "", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"","input":"Hi","stream":true})"},
    {"OpenAIOnceLimitSystem", EngineKind::openAI, false, 2048, "Be brief.", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"Be brief.","input":"Hi","max_output_tokens":2048})"},
    {"OpenAIOnceLimitNoSystem", EngineKind::openAI, false, 2048, "", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"","input":"Hi","max_output_tokens":2048})"},
    {"OpenAIOnceNoLimitSystem", EngineKind::openAI, false, {}, "Be brief.", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"Be brief.","input":"Hi"})"},
    {"OpenAIOnceNoLimitNoSystem", EngineKind::openAI, false, {}, "", openAIURL, openAI,
        R"({"model":"gpt-4.1","instructions":"","input":"Hi"})"},

    {"GeminiStreamedLimitSystem", EngineKind::gemini, true, 2048, "Be brief.", geminiStreamURL, geminiStreamed,
        R"({"contents":[{"role":"user","parts":[{"text":"Be brief.\n\nHi"}]}],"generationConfig":{"maxOutputTokens":2048}})"},
    {"GeminiStreamedLimitNoSystem", EngineKind::gemini, true, 2048, "", geminiStreamURL, geminiStreamed,
        R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]}],"generationConfig":{"maxOutputTokens":2048}})"},
    {"GeminiStreamedNoLimitSystem", EngineKind::gemini, true, {}, "Be brief.", geminiStreamURL, geminiStreamed,
        R"({"contents":[{"role":"user","parts":[{"text":"Be brief.\n\nHi"}]}]})"},
    {"GeminiStreamedNoLimitNoSystem", EngineKind::gemini, true, {}, "", geminiStreamURL, geminiStreamed,
        R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]}]})"},
    {"GeminiOnceLimitSystem", EngineKind::gemini, false, 2048, "Be brief.", geminiOnceURL, geminiOnce,
        R"({"contents":[{"role":"user","parts":[{"text":"Be brief.\n\nHi"}]}],"generationConfig":{"maxOutputTokens":2048}})"},
    {"GeminiOnceLimitNoSystem", EngineKind::gemini, false, 2048, "", geminiOnceURL, geminiOnce,
        R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]}],"generationConfig":{"maxOutputTokens":2048}})"},
    {"GeminiOnceNoLimitSystem", EngineKind::gemini, false, {}, "Be brief.", geminiOnceURL, geminiOnce,
        R"({"contents":[{"role":"user","parts":[{"text":"Be brief.\n\nHi"}]}]})"},
    {"GeminiOnceNoLimitNoSystem", EngineKind::gemini, false, {}, "", geminiOnceURL, geminiOnce,
        R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]}]})"},
};

class KarvexEngineRequest : public ::testing::TestWithParam<RequestCase> {
protected:
    KarvexEngineRequest()
    {
        m_transport->answer({500, {}, {}});
    }

    Ending call(EngineKind kind, bool streamed, std::optional<int> limit, const QString& system, const QString& user)
    {
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, m_environment);
        const Karvex::Options options{limit, streamed};
        if (streamed)
            return drain(engine->stream(system, user, options, modelOf(kind), {}));
        return callOnce(*engine, system, user, options, modelOf(kind));
    }

    std::shared_ptr<ScriptedTransport> m_transport = std::make_shared<ScriptedTransport>();
    Karvex::Environment m_environment = scriptedEnvironment(m_transport, QString::fromLatin1(key));
};

TEST_P(KarvexEngineRequest, SendsTheDocumentedRequest)
{
    const RequestCase& c = GetParam();
    const Ending ending = call(c.engine, c.streamed, c.limit, QString::fromUtf8(c.system), QStringLiteral("Hi"));
    const QList<Karvex::HTTPRequest> requests = m_transport->requests();
    if (c.error) {
        EXPECT_TRUE(requests.isEmpty());
        EXPECT_EQ(ending.kind, Karvex::Error::Case::encoding);
        EXPECT_EQ(ending.message, QString::fromUtf8(c.error));
        return;
    }
    ASSERT_EQ(requests.size(), 1);
    const Karvex::HTTPRequest& request = requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.target));
    EXPECT_EQ(request.headers, c.headers);
    EXPECT_EQ(request.body, QByteArray(c.body));
    EXPECT_EQ(request.transferTimeout, std::chrono::seconds(60));
}

INSTANTIATE_TEST_SUITE_P(Engines, KarvexEngineRequest, ::testing::ValuesIn(requestCases),
    [](const auto& info) { return std::string(info.param.name); });

// Text that is not valid Unicode cannot be written as JSON: the call fails
// before anything is sent instead of going out without its body.
TEST_F(KarvexEngineRequest, TextThatCannotBeEncodedFailsUnsent)
{
    const QString broken = QStringLiteral("Hi ") + QChar(0xD800);
    for (const EngineKind kind : {EngineKind::anthropic, EngineKind::openAI, EngineKind::gemini}) {
        for (const bool streamed : {true, false}) {
            const Ending ending = call(kind, streamed, 100, QString(), broken);
            EXPECT_EQ(ending.kind, Karvex::Error::Case::encoding) << describe(ending).toStdString();
            EXPECT_EQ(ending.message, QStringLiteral("Could not encode request body"));
        }
    }
    EXPECT_TRUE(m_transport->requests().isEmpty());
}

// Slashes, quotes, line breaks and other characters reach the provider as
// the user wrote them.
TEST_F(KarvexEngineRequest, TextIsWrittenAsCompactJsonWithSlashesPlain)
{
    call(EngineKind::openAI, false, {}, QStringLiteral("a/b \"q\" \\"), QStringLiteral("x\ty\u0001 é 😀"));
    ASSERT_EQ(m_transport->requests().size(), 1);
    EXPECT_EQ(m_transport->requests().first().body,
        QByteArray(R"({"model":"gpt-4.1","instructions":"a/b \"q\" \\","input":"x\ty\u0001 )") + "\xc3\xa9 \xf0\x9f\x98\x80\"}");
}

} // namespace
