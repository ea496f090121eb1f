/*
 * Runs the provider engines against a loopback HTTP server and checks what a call ends with, both
 * when the answer is streamed and when it is read in one go. Tables of cases feed the
 * parameterised tests: a row says which key to store, which HTTP answer to queue and which Ending
 * to expect. The fixture turns a call into an Ending, and describe() turns that into text, so a
 * mismatch shows events, error case, message, status and retry delay together. Keys have to be
 * stored and the answer queued before the call starts. The remaining tests cover a closed port,
 * cancelling, keys echoed by a provider, the on-device slot and the client's choice of engine.
 */
#include "EngineFixture.h"

#include "Karvex/ModelsRegistry.h"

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

// Builds the expected Ending of a failed call. Events come last here, though first in Ending,
// because few rows need them: failure(Case::transport, "rate limited", 429, 7) has no events,
// status 429 and a retry delay of 7. An omitted status or delay stays empty and must be empty in
// the real ending too.
Ending failure(Case kind, const char* message, std::optional<int> status = {}, std::optional<int> retryAfter = {},
    QList<Event> events = {})
{
    // The values follow the field order of Ending. Status and retryAfter have the same type, so
    // swapping them here or in the struct would still compile and quietly exchange the two.
    return {std::move(events), kind, QString::fromUtf8(message), status, retryAfter};
}

// What the engine finds when it looks for its settings. With stored a request is expected to go
// out; the other states must end the call before anything is sent. The state noBase concerns a
// local server whose configuration lacks a base URL, not a key.
enum class KeyState { stored, missing, empty, withLineBreak, noBase };

// One row of the failure table: the setup, the answer the server would give, and the expected
// ending for each way of calling. Rows that must not reach the server leave the route at its
// default.
struct FailureCase {
    const char* name;
    Provider engine;
    KeyState key;
    LoopbackHttpServer::Route route;
    // An empty optional, written {} in the table, skips this way of calling. It does not stand for
    // an Ending without events or error. Rows about a body cut short use just this field, rows
    // about an undecodable answer just the next one.
    std::optional<Ending> stream;
    std::optional<Ending> once;
};

// Makes a route with a complete answer. The headers are raw text, so a caller ends each header
// line with its own \r\n, and several can be joined in one string as the Groq redirect row does.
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
    // The status is 200 on purpose: the failure must come from the body's content, not from the
    // HTTP status.
    LoopbackHttpServer::Route route = answer(200, std::move(body), "Content-Type: text/event-stream\r\n");
    // With no length announced, the closing connection is the normal end of the body and HTTP
    // reports nothing amiss. The engine has to notice by itself that the provider's closing event
    // did not arrive.
    route.announceLength = false;
    return route;
}

// The tables below copy these objects while they are being initialised. Initialisation follows the
// order of definition within a source file, so the bodies, messages and token list must stay above
// the tables that use them.
const QByteArray rateLimited = R"({"error":{"type":"rate_limit_error","message":"rate limited"}})";
// The body has a code and a message; the rows expect the message text alone, with the status taken
// from the HTTP answer.
const QByteArray overloaded = R"({"error":{"code":500,"message":"overloaded"}})";
// This text differs from the fixed "Unauthorized/Forbidden", so a row shows whether an engine
// quotes the provider or uses its own words.
const QByteArray refusedKey = R"({"error":{"message":"API key not valid"}})";
// The message names the host, and the port if the Location header has one, but not the path or the
// query. In the Groq row, the path and the token parameter of the Location are therefore absent
// from the expected text.
const char* const anthropicRedirected = "Anthropic redirected the request to 127.0.0.1:9; redirects are not followed.";
const char* const openAIRedirected = "OpenAI redirected the request to 127.0.0.1:9; redirects are not followed.";
const char* const geminiRedirected = "Gemini redirected the request to 127.0.0.1:9; redirects are not followed.";

// Two whole server-sent events, each closed by a blank line, with no closing event after them. Raw
// strings hold the JSON and plain strings the line breaks, since \n inside a raw string would stay
// a backslash and an n.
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
// These events are separated by \r\n\r\n, unlike the other bodies, so the parser is exercised with
// both kinds of line ending. Code that splits this body must look for the four-byte separator.
const QByteArray geminiTwoTokens = R"(data: {"candidates":[{"content":{"parts":[{"text":"Hel"}]}}]})"
                                   "\r\n\r\n"
                                   R"(data: {"candidates":[{"content":{"parts":[{"text":"lo"}]}}]})"
                                   "\r\n\r\n";
// Chunks in the chat completions format, used for several providers. The first also carries a
// role, which must not yield an event of its own, and finish_reason is null in both, so nothing in
// the body says that the answer is complete.
const QByteArray chatTwoTokens
    = R"(data: {"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":"Hel"},"finish_reason":null}]})"
      "\n\n"
      R"(data: {"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"lo"},"finish_reason":null}]})"
      "\n\n";
// What the two-event bodies above decode to. An engine must hand on these tokens before it reports
// that the answer broke off.
const QList<Event> twoTokens{Event::makeToken(QStringLiteral("Hel")), Event::makeToken(QStringLiteral("lo"))};

// The stream expectation comes before the one-shot one, and the two may differ. A 401 from OpenAI
// is a transport error quoting the body when streamed, but an auth error with fixed text at once.
// For the body "upstream\r\nbroke" the streamed message loses both line break characters, while
// the one-shot message has a space for \r and keeps \n. An empty 500 body gives a sentence when
// streamed and an empty message at once. Changing an engine's wording means changing both columns
// knowingly.
const FailureCase failureCases[] = {
    {"AnthropicKeyMissing", Provider::anthropic, KeyState::missing, {}, failure(Case::notConfigured, "Anthropic API key missing"),
        failure(Case::notConfigured, "Anthropic API key missing")},
    {"AnthropicKeyEmpty", Provider::anthropic, KeyState::empty, {}, failure(Case::notConfigured, "Anthropic API key missing"),
        failure(Case::notConfigured, "Anthropic API key missing")},
    {"AnthropicKeyWithLineBreak", Provider::anthropic, KeyState::withLineBreak, {},
        failure(Case::notConfigured, "Anthropic API key is not valid"), failure(Case::notConfigured, "Anthropic API key is not valid")},
    {"OpenAIKeyMissing", Provider::openAI, KeyState::missing, {}, failure(Case::notConfigured, "OpenAI API key missing"),
        failure(Case::notConfigured, "OpenAI API key missing")},
    {"OpenAIKeyEmpty", Provider::openAI, KeyState::empty, {}, failure(Case::notConfigured, "OpenAI API key missing"),
        failure(Case::notConfigured, "OpenAI API key missing")},
    {"OpenAIKeyWithLineBreak", Provider::openAI, KeyState::withLineBreak, {},
        failure(Case::notConfigured, "OpenAI API key is not valid"), failure(Case::notConfigured, "OpenAI API key is not valid")},
    {"GeminiKeyMissing", Provider::google, KeyState::missing, {}, failure(Case::notConfigured, "Gemini API key missing"),
        failure(Case::notConfigured, "Gemini API key missing")},
    {"GeminiKeyEmpty", Provider::google, KeyState::empty, {}, failure(Case::notConfigured, "Gemini API key missing"),
        failure(Case::notConfigured, "Gemini API key missing")},
    {"GeminiKeyWithLineBreak", Provider::google, KeyState::withLineBreak, {},
        failure(Case::notConfigured, "Gemini API key is not valid"), failure(Case::notConfigured, "Gemini API key is not valid")},

    {"Anthropic401", Provider::anthropic, KeyState::stored, answer(401, refusedKey),
        failure(Case::auth, "Unauthorized/Forbidden", 401), failure(Case::auth, "Unauthorized/Forbidden", 401)},
    {"OpenAI401", Provider::openAI, KeyState::stored, answer(401, refusedKey),
        failure(Case::transport, "API key not valid", 401), failure(Case::auth, "Unauthorized/Forbidden", 401)},
    {"Gemini401", Provider::google, KeyState::stored, answer(401, refusedKey),
        failure(Case::auth, "API key not valid", 401), failure(Case::auth, "Unauthorized/Forbidden", 401)},
    {"Anthropic403", Provider::anthropic, KeyState::stored, answer(403, "forbidden"),
        failure(Case::auth, "Unauthorized/Forbidden", 403), failure(Case::auth, "Unauthorized/Forbidden", 403)},
    {"Gemini403", Provider::google, KeyState::stored, answer(403, "forbidden"), failure(Case::auth, "forbidden", 403),
        failure(Case::auth, "Unauthorized/Forbidden", 403)},

    {"Anthropic429", Provider::anthropic, KeyState::stored, answer(429, rateLimited, "Retry-After: 7\r\n"),
        failure(Case::transport, "rate limited", 429, 7), failure(Case::transport, "rate limited", 429, 7)},
    {"OpenAI429", Provider::openAI, KeyState::stored, answer(429, rateLimited, "Retry-After: 7\r\n"),
        failure(Case::transport, "rate limited", 429, 7), failure(Case::transport, "rate limited", 429, 7)},
    {"Gemini429", Provider::google, KeyState::stored, answer(429, rateLimited, "Retry-After: 7\r\n"),
        failure(Case::transport, "rate limited", 429, 7), failure(Case::transport, "rate limited", 429, 7)},

    {"Anthropic500Json", Provider::anthropic, KeyState::stored, answer(500, overloaded),
        failure(Case::transport, "overloaded", 500), failure(Case::transport, "overloaded", 500)},
    {"OpenAI500Json", Provider::openAI, KeyState::stored, answer(500, overloaded),
        failure(Case::transport, "overloaded", 500), failure(Case::transport, "overloaded", 500)},
    {"Gemini500Json", Provider::google, KeyState::stored, answer(500, overloaded),
        failure(Case::transport, "overloaded", 500), failure(Case::transport, "overloaded", 500)},
    {"Anthropic500Plain", Provider::anthropic, KeyState::stored, answer(500, "upstream broke"),
        failure(Case::transport, "upstream broke", 500), failure(Case::transport, "upstream broke", 500)},
    {"OpenAI500Plain", Provider::openAI, KeyState::stored, answer(500, "upstream\r\nbroke"),
        failure(Case::transport, "upstreambroke", 500), failure(Case::transport, "upstream \nbroke", 500)},
    {"Gemini500Plain", Provider::google, KeyState::stored, answer(500, "upstream broke"),
        failure(Case::transport, "upstream broke", 500), failure(Case::transport, "upstream broke", 500)},
    {"Anthropic500Empty", Provider::anthropic, KeyState::stored, answer(500, {}),
        failure(Case::transport, "Anthropic answered HTTP 500 without saying why", 500), failure(Case::transport, "", 500)},
    {"OpenAI500Empty", Provider::openAI, KeyState::stored, answer(500, {}),
        failure(Case::transport, "OpenAI answered HTTP 500 without saying why", 500),
        failure(Case::transport, "", 500)},
    {"Gemini500Empty", Provider::google, KeyState::stored, answer(500, {}),
        failure(Case::transport, "Gemini answered HTTP 500 without saying why", 500), failure(Case::transport, "", 500)},

    // The key header must not follow a redirect anywhere; the message says
    // where it pointed.
    {"Anthropic302", Provider::anthropic, KeyState::stored, answer(302, {}, "Location: http://127.0.0.1:9/\r\n"),
        failure(Case::transport, anthropicRedirected, 302), failure(Case::transport, anthropicRedirected, 302)},
    {"OpenAI302", Provider::openAI, KeyState::stored, answer(302, "moved", "Location: http://127.0.0.1:9/\r\n"),
        failure(Case::transport, openAIRedirected, 302), failure(Case::transport, openAIRedirected, 302)},
    {"Gemini302", Provider::google, KeyState::stored, answer(302, {}, "Location: http://127.0.0.1:9/\r\n"),
        failure(Case::transport, geminiRedirected, 302), failure(Case::transport, geminiRedirected, 302)},
    {"Groq301ToAnotherHost", Provider::groq, KeyState::stored,
        answer(301, {}, "Location: https://api.elsewhere.test/v2/chat?token=abc\r\nRetry-After: 3\r\n"),
        failure(Case::transport, "Groq redirected the request to api.elsewhere.test; redirects are not followed.", 301, 3),
        failure(Case::transport, "Groq redirected the request to api.elsewhere.test; redirects are not followed.", 301, 3)},
    {"Ollama307WithoutLocation", Provider::ollama, KeyState::stored, answer(307, {}),
        failure(Case::transport, "Ollama redirected the request to another address; redirects are not followed.", 307),
        failure(Case::transport, "Ollama redirected the request to another address; redirects are not followed.", 307)},

    {"AnthropicCutAfterTwoTokens", Provider::anthropic, KeyState::stored, cut(anthropicTwoTokens),
        failure(Case::transport, "The answer from Anthropic ended before it was complete", {}, {}, twoTokens), {}},
    {"OpenAICutAfterTwoTokens", Provider::openAI, KeyState::stored, cut(openAITwoTokens),
        failure(Case::transport, "The answer from OpenAI ended before it was complete", {}, {}, twoTokens), {}},
    // Gemini closes no answer with an event of its own: the body's end does.
    {"GeminiEndsWithItsBody", Provider::google, KeyState::stored, cut(geminiTwoTokens),
        Ending{twoTokens + QList<Event>{Event::makeCompleted(Result{QStringLiteral("Hello"), Usage{}})}}, {}},

    {"AnthropicUndecodableAnswer", Provider::anthropic, KeyState::stored, answer(200, R"({"id":"msg_1","type":"message"})"),
        {}, failure(Case::transport, R"(The answer from Anthropic is unreadable: the answer."content" is missing.)")},
    {"OpenAIUndecodableAnswer", Provider::openAI, KeyState::stored, answer(200, R"({"output":[{"text":"x"}]})"), {},
        failure(Case::transport, R"(The answer from OpenAI is unreadable: the answer."output"[0]."type" is missing.)")},
    {"GeminiUndecodableAnswer", Provider::google, KeyState::stored,
        answer(200, R"({"candidates":[{"content":{"role":"model"}}]})"), {},
        failure(Case::transport,
            R"(The answer from Gemini is unreadable: the answer."candidates"[0]."content"."parts" is missing.)")},
    {"GeminiNotJson", Provider::google, KeyState::stored, answer(200, "<html>"), {},
        failure(Case::transport, "The answer from Gemini is not JSON: illegal value.")},

    {"GroqKeyMissing", Provider::groq, KeyState::missing, {}, failure(Case::notConfigured, "Groq API key missing"),
        failure(Case::notConfigured, "Groq API key missing")},
    {"HuggingFaceKeyEmpty", Provider::huggingFace, KeyState::empty, {},
        failure(Case::notConfigured, "Hugging Face API key missing"),
        failure(Case::notConfigured, "Hugging Face API key missing")},
    {"xAIKeyWithLineBreak", Provider::xAI, KeyState::withLineBreak, {},
        failure(Case::notConfigured, "xAI API key is not valid"), failure(Case::notConfigured, "xAI API key is not valid")},
    {"LMStudioWithoutBase", Provider::lmStudio, KeyState::noBase, {},
        failure(Case::notConfigured, "LM Studio base URL not configured"),
        failure(Case::notConfigured, "LM Studio base URL not configured")},
    {"DockerModelRunnerWithoutBase", Provider::dockerModelRunner, KeyState::noBase, {},
        failure(Case::notConfigured, "Docker Model Runner base URL not configured"),
        failure(Case::notConfigured, "Docker Model Runner base URL not configured")},

    {"Groq401", Provider::groq, KeyState::stored, answer(401, refusedKey),
        failure(Case::auth, "Unauthorized/Forbidden", 401), failure(Case::auth, "Unauthorized/Forbidden", 401)},
    {"OpenRouter403", Provider::openRouter, KeyState::stored, answer(403, refusedKey),
        failure(Case::auth, "Unauthorized/Forbidden", 403), failure(Case::auth, "Unauthorized/Forbidden", 403)},
    // A server on the user's machine asks for no key: its 401 is no key
    // problem of ours.
    {"Ollama401", Provider::ollama, KeyState::stored, answer(401, refusedKey),
        failure(Case::transport, "API key not valid", 401), failure(Case::transport, "API key not valid", 401)},
    {"LocalAI403", Provider::localAI, KeyState::stored, answer(403, "forbidden"),
        failure(Case::transport, "forbidden", 403), failure(Case::transport, "forbidden", 403)},
    {"Mistral429", Provider::mistral, KeyState::stored, answer(429, rateLimited, "Retry-After: 7\r\n"),
        failure(Case::transport, "rate limited", 429, 7), failure(Case::transport, "rate limited", 429, 7)},
    {"LMStudio429", Provider::lmStudio, KeyState::stored, answer(429, rateLimited, "Retry-After: 7\r\n"),
        failure(Case::transport, "rate limited", 429, 7), failure(Case::transport, "rate limited", 429, 7)},
    {"xAI500Json", Provider::xAI, KeyState::stored, answer(500, overloaded),
        failure(Case::transport, "overloaded", 500), failure(Case::transport, "overloaded", 500)},
    {"OpenRouter500Plain", Provider::openRouter, KeyState::stored, answer(500, "upstream broke"),
        failure(Case::transport, "upstream broke", 500), failure(Case::transport, "upstream broke", 500)},
    {"DockerModelRunner500Json", Provider::dockerModelRunner, KeyState::stored, answer(500, overloaded),
        failure(Case::transport, "overloaded", 500), failure(Case::transport, "overloaded", 500)},
    {"GroqNoChoices", Provider::groq, KeyState::stored, answer(200, R"({"id":"c1","choices":[]})"), {},
        failure(Case::transport, "No choices in Groq response")},
    {"HuggingFaceNoChoices", Provider::huggingFace, KeyState::stored, answer(200, R"({"choices":[]})"), {},
        failure(Case::transport, "No choices in Hugging Face response")},
    {"OllamaNoChoices", Provider::ollama, KeyState::stored, answer(200, R"({"choices":[]})"), {},
        failure(Case::transport, "No choices in Ollama response")},
    {"GroqCutAfterTwoTokens", Provider::groq, KeyState::stored, cut(chatTwoTokens),
        failure(Case::transport, "The answer from Groq ended before it was complete", {}, {}, twoTokens), {}},
    {"LMStudioCutAfterTwoTokens", Provider::lmStudio, KeyState::stored, cut(chatTwoTokens),
        failure(Case::transport, "The answer from LM Studio ended before it was complete", {}, {}, twoTokens), {}},
};

// WithParamInterface adds just the parameter. The fixture already brings in the base class of the
// tests, which TestWithParam would inherit a second time.
class KarvexEngineFailure : public EngineOverLoopback, public ::testing::WithParamInterface<FailureCase> {};

// Plays one row through up to two calls, streamed first and one-shot second, against the same
// server and the same stored keys. Requests are counted over both calls, so a silent retry shows
// up as one request too many.
TEST_P(KarvexEngineFailure, FailsWithItsOwnMessageAfterOneRequestAtMost)
{
    const FailureCase& c = GetParam();
    // The keys must be in place before an engine is asked to work, so this comes ahead of the
    // loop.
    switch (c.key) {
    case KeyState::stored:
        storeAll();
        break;
    case KeyState::missing:
        break;
    case KeyState::empty:
        // An empty key is written, unlike the case above where nothing is stored. Both must give
        // the same "API key missing" message.
        storeAll(QString());
        break;
    case KeyState::withLineBreak:
        // Sent as it is, this value would end the key's header line and begin another header. The
        // rows expect the engine to refuse it as not valid without sending a request.
        storeAll(QStringLiteral("sk-abc\r\nX-Injected: 1"));
        break;
    // The providers in these rows are local servers, for which storeAll() would store nothing
    // anyway. What is missing is set up in the configuration below.
    case KeyState::noBase:
        break;
    }
    // Left empty, this lets the fixture fall back to configFor(), which gives a local provider the
    // loopback address. The noBase rows would then reach the server instead of failing, so they
    // bring a configuration of their own.
    std::optional<Karvex::Config> config;
    if (c.key == KeyState::noBase)
        config = Karvex::Config{c.engine, modelOf(c.engine).id, std::nullopt};
    // Counts the calls that should reach the server, over both passes of the loop.
    int expectedRequests = 0;
    for (const bool isStreamed : {true, false}) {
        const std::optional<Ending>& expected = isStreamed ? c.stream : c.once;
        if (!expected)
            continue;
        // The answer is queued anew for each call, because the request of the first pass uses up
        // the one queued for it.
        m_server.answerNext(c.route);
        const Ending ending
            = isStreamed ? streamed(c.engine, environment(), config) : once(c.engine, environment(), config);
        // Comparing the descriptions checks the events and the error in one step and prints both
        // in readable form. The added word tells which of the two calls differed.
        EXPECT_EQ(describe(ending), describe(*expected)) << (isStreamed ? "streamed" : "one-shot");
        // Anthropic401 ends with 2 expected requests, AnthropicCutAfterTwoTokens with 1 because
        // one mode is skipped, and AnthropicKeyMissing with 0.
        if (c.key == KeyState::stored)
            ++expectedRequests;
        else
            m_server.answerNext({}); // the queued answer stays unused
    }
    EXPECT_EQ(m_server.requestCount(), expectedRequests);
}

// The row's name becomes part of the test name. GoogleTest accepts letters, digits and underscores
// there and needs the names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Engines, KarvexEngineFailure, ::testing::ValuesIn(failureCases),
    [](const auto& info) { return std::string(info.param.name); });

using KarvexEngineLoopback = EngineOverLoopback;

// A refused connection is reported differently by the two ways of calling: the stream turns it
// into an unreachable error with advice for the user, while complete() lets the transport's own
// exception through.
TEST_F(KarvexEngineLoopback, AServerNotRunningIsUnreachableWhenStreamedAndTheTransportsErrorAtOnce)
{
    // Without keys the hosted providers would stop at a missing key and not try to connect.
    storeAll();
    quint16 closedPort = 0;
    {
        // Listening without a port number makes the system pick a free one. The probe closes at
        // the end of this block, which leaves a port where nobody answers.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        // The port has to be read while the probe still listens; a closed server reports 0.
        closedPort = probe.serverPort();
    }
    Karvex::Environment nowhere = environment();
    // This redirects the hosted providers. A local provider takes its address from the
    // configuration, which is why the loop below replaces that one as well.
    nowhere.endpoints = Karvex::Endpoints::allAt(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    // Hosted providers get advice about the internet connection or firewall, local ones about the
    // server at the configured URL. The table has examples of both groups.
    const std::pair<Provider, const char*> unreachable[] = {
        {Provider::anthropic, "Cannot reach Anthropic. Check your internet connection or firewall."},
        {Provider::openAI, "Cannot reach OpenAI. Check your internet connection or firewall."},
        {Provider::google, "Cannot reach Gemini. Check your internet connection or firewall."},
        {Provider::groq, "Cannot reach Groq. Check your internet connection or firewall."},
        {Provider::lmStudio, "Cannot reach LM Studio. Make sure the server is running at the configured URL."},
        {Provider::dockerModelRunner,
            "Cannot reach Docker Model Runner. Make sure the server is running at the configured URL."},
    };
    for (const auto& [kind, message] : unreachable) {
        Karvex::Config config = configFor(kind);
        // configFor() sets a base URL for local providers alone, and it points at the running
        // loopback server. Left alone, it would let the connection succeed.
        if (config.baseURL)
            config.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        const Ending ending = streamed(kind, nowhere, config);
        EXPECT_EQ(ending.kind, Case::unreachable);
        EXPECT_EQ(ending.message, QString::fromUtf8(message));
        // No event may come before the error, since no byte of an answer was received.
        EXPECT_TRUE(ending.events.isEmpty());

        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, nowhere);
        // This calls complete() directly instead of once(), whose helper catches Karvex::Error
        // alone, so the type of the exception can be checked here.
        const bool transportError = offMain([&] {
            try {
                engine->complete({}, QStringLiteral("Hi"), {256, false}, modelOf(kind), config);
            } catch (const Brelin::HttpExchange::Failure&) {
                // Just the transport's own exception counts. A Karvex::Error wrapped around it
                // falls to the next handler and gives false.
                return true;
            } catch (...) {
            }
            // Reached after an exception of another type and also when complete() returns
            // normally, so both fail the check.
            return false;
        });
        EXPECT_TRUE(transportError) << message;
    }
}

// A successful one-shot answer and the result it must decode to. The result is compared in full:
// text, token counts, stop reason and the truncated flag.
struct AnswerCase {
    const char* name;
    Provider engine;
    QByteArray body;
    Result result;
};

// Input tokens for Anthropic include the cache counts: 10 + 5 + 2 = 17. A missing input count
// beside a present output count gives 0, but no usage at all gives an empty optional. Gemini's
// output is 10, the total of 20 less the prompt's 10, not the 5 in candidatesTokenCount. Text is
// joined over items or candidates, passing over tool calls, reasoning and a candidate without
// content. The stop reasons max_tokens and max_output_tokens set the truncated flag.
const AnswerCase answerCases[] = {
    {"AnthropicTextItemsAndCacheCounts", Provider::anthropic,
        R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"A"},{"type":"tool_use","id":"t","name":"n","input":{}},{"type":"text","text":"B"}],"stop_reason":"end_turn","stop_sequence":null,"usage":{"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":2,"output_tokens":7}})",
        {QStringLiteral("AB"), Usage{17, 7}, QStringLiteral("end_turn"), false}},
    {"AnthropicCutAtTheLimit", Provider::anthropic,
        R"({"content":[{"type":"text","text":"A"}],"stop_reason":"max_tokens","usage":{"output_tokens":3}})",
        {QStringLiteral("A"), Usage{0, 3}, QStringLiteral("max_tokens"), true}},
    {"OpenAIMessageItems", Provider::openAI,
        R"({"id":"resp_1","object":"response","status":"completed","output":[{"type":"reasoning","id":"rs_1","summary":[]},{"type":"message","id":"msg_1","status":"completed","role":"assistant","content":[{"type":"output_text","text":"Hel","annotations":[]},{"type":"output_text","text":"lo","annotations":[]}]}],"usage":{"input_tokens":9,"output_tokens":2,"total_tokens":11}})",
        {QStringLiteral("Hello"), Usage{9, 2}}},
    {"OpenAIFlatItemsAndChatUsageNames", Provider::openAI,
        R"({"output":[{"type":"output_text","text":"Hi"}],"usage":{"prompt_tokens":3,"completion_tokens":5}})",
        {QStringLiteral("Hi"), Usage{3, 5}}},
    {"OpenAIIncompleteAtTheLimit", Provider::openAI,
        R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[{"type":"message","content":[{"type":"output_text","text":"Hel"}]}]})",
        {QStringLiteral("Hel"), std::nullopt, QStringLiteral("max_output_tokens"), true}},
    {"GeminiTwoCandidates", Provider::google,
        R"({"candidates":[{"content":{"parts":[{"text":"A"}],"role":"model"},"finishReason":"STOP"},{"finishReason":"STOP"},{"content":{"parts":[{"text":"B"}]}}],"usageMetadata":{"promptTokenCount":10,"candidatesTokenCount":5,"totalTokenCount":20}})",
        {QStringLiteral("AB"), Usage{10, 10}, QStringLiteral("STOP"), false}},
};

class KarvexEngineAnswer : public EngineOverLoopback, public ::testing::WithParamInterface<AnswerCase> {};

// Sends one request and decodes the body from the row; the path under test is the one-shot call
// with the default configuration.
TEST_P(KarvexEngineAnswer, ReadsTheOneShotAnswer)
{
    const AnswerCase& c = GetParam();
    storeAll();
    m_server.answerNext(answer(200, c.body, "Content-Type: application/json\r\n"));
    // The inner braces fill the events alone, so the expected Ending has no error. The first row
    // is described as "completed 'AB' usage 17/7 stop end_turn", followed by the truncated flag.
    EXPECT_EQ(describe(once(c.engine)), describe(Ending{{Event::makeCompleted(c.result)}}));
    // This stops the test when the count is wrong, because first() below must not be called on an
    // empty list.
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests().first().header("Content-Type"), "application/json");
}

// The prefix Engines may be used again here, since the fixture class makes it a different suite.
INSTANTIATE_TEST_SUITE_P(Engines, KarvexEngineAnswer, ::testing::ValuesIn(answerCases),
    [](const auto& info) { return std::string(info.param.name); });

// The first event of a body together with its separator: the length is the separator's position
// plus 2 for \n\n or 4 for \r\n\r\n. Without the blank line the event would be unfinished and its
// token would not be delivered.
const std::pair<Provider, QByteArray> firstTokens[] = {
    {Provider::openRouter, chatTwoTokens.left(chatTwoTokens.indexOf("\n\n") + 2)},
    {Provider::ollama, chatTwoTokens.left(chatTwoTokens.indexOf("\n\n") + 2)},
    {Provider::anthropic, anthropicTwoTokens.left(anthropicTwoTokens.indexOf("\n\n") + 2)},
    {Provider::openAI, openAITwoTokens.left(openAITwoTokens.indexOf("\n\n") + 2)},
    {Provider::google, geminiTwoTokens.left(geminiTwoTokens.indexOf("\r\n\r\n") + 4)},
};

// Cancelling a stream must close the connection to the provider and end the stream without an
// error. It is tried for hosted engines and for a local one.
TEST_F(KarvexEngineLoopback, CancellingAfterTheFirstTokenClosesTheConnectionQuietly)
{
    storeAll();
    for (const auto& [kind, first] : firstTokens) {
        // The first event, then nothing more for as long as the test runs.
        LoopbackHttpServer::Route route = answer(200, first + first + first, "Content-Type: text/event-stream\r\n");
        // The body holds the event three times, but the server stops after the first copy. The
        // answer thus stays unfinished, and the engine is still waiting for data when the stream
        // is cancelled.
        route.stopAfter = first.size();
        m_server.answerNext(route);
        // The server keeps the requests of earlier passes. Comparing with this count makes sure
        // that the closed connection seen below belongs to the current engine.
        const int before = int(m_server.requests().size());
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, environment());
        Core::Channel<Event> events
            = engine->stream({}, QStringLiteral("Hi"), {256, true}, modelOf(kind), configFor(kind));
        const std::optional<Event> token = offMain([&] { return events.next(); });
        // The first token must have arrived before cancelling; otherwise the test would not cover
        // a stream in progress.
        ASSERT_EQ(token, Event::makeToken(QStringLiteral("Hel")));
        events.cancel();
        // The server notices the close a little later, so this waits up to one second. The size is
        // checked first, which also keeps last() from being called on an empty list.
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] { return m_server.requests().size() > before && m_server.requests().last().clientClosed; }, 1s));
        // A cancelled stream just ends: no error case, and in particular not the message about an
        // answer that ended too early.
        EXPECT_EQ(drain(events).kind, std::nullopt);
    }
}

// Some providers repeat the rejected key in their error text. The test lets five of them do so and
// searches the messages and the captured log for pieces of the key.
TEST_F(KarvexEngineLoopback, AKeyEchoedByTheProviderReachesNoMessageAndNoLog)
{
    const QString key = QString::fromLatin1(ModelListTest::key);
    storeAll();
    // The capture has to exist before the first call, or the log lines of that call would be
    // missed.
    TestSupport::LogCapture log("Karvex.Client");
    // The provider's text holds the whole key and, separately, its last nine characters. Replacing
    // just the full key would leave the tail, which the search below would find.
    const QByteArray echo = R"({"error":{"message":"Incorrect API key provided: )" + key.toUtf8() + " (ends "
        + key.right(9).toUtf8() + ")\"}}";
    QStringList messages;
    for (const Provider kind :
        {Provider::anthropic, Provider::openAI, Provider::google, Provider::groq, Provider::huggingFace}) {
        // Many engines answer a 401 with fixed text, so the status 500 is there to make them quote
        // the body. Five providers, two statuses and two ways of calling give 20 messages.
        for (const int status : {401, 500}) {
            m_server.answerNext(answer(status, echo));
            messages.append(streamed(kind).message);
            m_server.answerNext(answer(status, echo));
            messages.append(once(kind).message);
        }
    }
    // Proves that the provider's text really reached a message, with the key replaced. Without
    // this, the search below would also pass if no engine quoted the body.
    EXPECT_TRUE(messages.join(' ').contains(QStringLiteral("Incorrect API key provided: [key]")));
    const QStringList everything = messages + log.messages();
    for (const QString& text : everything) {
        // Looks for each run of eight neighbouring characters, so a part of the key counts as well
        // as the whole. A key of 20 characters gives 13 runs, starting at 0 to 12. A key shorter
        // than eight would give none and check nothing.
        for (qsizetype start = 0; start + 8 <= key.size(); ++start)
            ASSERT_FALSE(text.contains(key.mid(start, 8))) << text.toStdString();
    }
}

} // namespace

namespace {

// No key is stored and no answer is queued, because the on-device provider must fail before either
// could matter. Both ways of calling give the same error, without status or retry delay.
TEST_F(KarvexEngineLoopback, TheOnDeviceSlotFailsAtOnceAndSendsNothing)
{
    const char* const unavailable = "On-device language models (MLX) are not available on Linux.";
    EXPECT_EQ(describe(streamed(Provider::mlx)), describe(failure(Case::unknown, unavailable)));
    EXPECT_EQ(describe(once(Provider::mlx)), describe(failure(Case::unknown, unavailable)));
    EXPECT_EQ(m_server.requestCount(), 0);
}

// What the client's request must look like for one provider. The target is the path with its query
// and is compared exactly.
struct ClientCase {
    Provider provider;
    const char* model;
    const char* target;
    // The header carrying the key; none for a local server.
    const char* keyHeader;
};

// Several rows share the target /v1/chat/completions, so the model name is what tells their
// requests apart. Google's model stands in the target, not necessarily in the body.
const ClientCase clientCases[] = {
    {Provider::openAI, "gpt-4.1", "/v1/responses", "Authorization"},
    {Provider::anthropic, "claude-opus-4-6", "/v1/messages", "x-api-key"},
    {Provider::google, "gemini-2.5-flash", "/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse",
        "x-goog-api-key"},
    {Provider::groq, "llama-3.3-70b-versatile", "/openai/v1/chat/completions", "Authorization"},
    {Provider::mistral, "mistral-small-latest", "/v1/chat/completions", "Authorization"},
    {Provider::openRouter, "openai/gpt-4o", "/api/v1/chat/completions", "Authorization"},
    {Provider::huggingFace, "meta-llama/Llama-3", "/v1/chat/completions", "Authorization"},
    {Provider::xAI, "grok-4", "/v1/chat/completions", "Authorization"},
    {Provider::lmStudio, "qwen2.5-7b-instruct", "/v1/chat/completions", nullptr},
    {Provider::ollama, "llama3", "/v1/chat/completions", nullptr},
    {Provider::localAI, "phi-3", "/v1/chat/completions", nullptr},
    {Provider::dockerModelRunner, "ai/smollm2", "/engines/v1/chat/completions", nullptr},
};

// The client made as the application makes it: every provider's call
// reaches that provider's engine, which sends its own request.
TEST_F(KarvexEngineLoopback, TheClientHandsEachProviderToItsEngine)
{
    // Hosted providers need a key before they send anything. Local ones get none, which the last
    // check of the loop relies on.
    storeAll();
    // Providers without a built-in list name their models when asked.
    m_server.route(QStringLiteral("/api/v1/models"), answer(200, R"({"data":[{"id":"openai/gpt-4o"}]})"));
    // The lists name the very models that the OpenRouter and xAI rows ask for.
    m_server.route(QStringLiteral("/v1/models"), answer(200, R"({"data":[{"id":"grok-4","object":"model"}]})"));
    // The engines' endpoints answer 503, a status that shows the request arrived without needing a
    // valid body in each provider's format. The Gemini path is registered without the query that
    // its request carries.
    for (const char* path : {"/v1/responses", "/v1/messages", "/v1beta/models/gemini-2.5-flash:streamGenerateContent",
             "/openai/v1/chat/completions", "/v1/chat/completions", "/api/v1/chat/completions",
             "/engines/v1/chat/completions"})
        m_server.route(QString::fromLatin1(path), answer(503, {}));

    // One environment serves the engines and the registry, so model lists and chat requests use
    // the same keys and the same server.
    const Karvex::Environment env = environment();
    const std::shared_ptr<Karvex::Client> client
        = Karvex::Client::make(Karvex::Client::engines(env), std::make_shared<Karvex::ModelsRegistry>(env));
    for (const ClientCase& c : clientCases) {
        Karvex::Config config{c.provider, QString::fromUtf8(c.model), std::nullopt};
        // A local provider has no other address to go to; hosted ones keep the endpoint from the
        // environment.
        if (Karvex::isLocal(c.provider))
            config.baseURL = base();
        const Ending ending = offMain(
            [&] { return drain(client->perform({QStringLiteral("Be brief."), QStringLiteral("Hi"), true}, config)); });
        EXPECT_EQ(ending.status, 503) << describe(ending).toStdString();
        ASSERT_FALSE(m_server.requests().isEmpty());
        // The client may have asked for a model list first, so the chat request is the last one
        // received.
        const LoopbackHttpServer::Capture& sent = m_server.requests().last();
        EXPECT_EQ(sent.target, QByteArray(c.target)) << c.model;
        // Either place will do, because providers differ in whether the model is named in the body
        // or in the URL.
        EXPECT_TRUE(sent.body.contains(c.model) || sent.target.contains(c.model)) << sent.body.toStdString();
        // The end of the value is compared, since an Authorization header puts a scheme word
        // before the key. A local server must get no such header at all.
        if (c.keyHeader)
            EXPECT_TRUE(sent.header(c.keyHeader).endsWith(ModelListTest::key)) << c.model;
        else
            EXPECT_TRUE(sent.header("Authorization").isEmpty()) << c.model;
    }
}

} // namespace
