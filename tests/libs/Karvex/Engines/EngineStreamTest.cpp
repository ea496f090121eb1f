/*
 * Plays canned streaming answers in the wire formats of Anthropic, OpenAI, Gemini and the
 * chat-completions providers to the engines, and compares the events that come out with a written
 * list. Small builders assemble the bodies, the table pairs each body with a provider and the
 * expected ending, and one parameterised test runs every row. The body is delivered in one piece
 * and then again for each cut into two, so a row covers parsing and also buffering across network
 * pieces.
 */
#include "EngineFixture.h"

#include <gtest/gtest.h>

namespace {

using Karvex::Event;
using Karvex::Result;
using Karvex::Usage;
using Case = Karvex::Error::Case;

Event token(const char* text)
{
    return Event::makeToken(QString::fromUtf8(text));
}

// The text is the whole answer, not its last piece. Rows pass an empty Usage{} and not nullopt
// where the body brings no counts, so an engine must still report a usage there.
Event completed(const char* text, std::optional<Usage> usage, std::optional<QString> stop = {}, bool truncated = false)
{
    return Event::makeCompleted(Result{QString::fromUtf8(text), usage, std::move(stop), truncated});
}

// Joins the events into one body, each closed by the blank line that ends an SSE event. It copies
// from plain pointers, so the arrays behind them must live until the call returns. A null name
// leaves out the event line.
QByteArray sse(std::initializer_list<std::pair<const char*, const char*>> events)
{
    QByteArray body;
    for (const auto& [name, data] : events) {
        if (name)
            body += QByteArray("event: ") + name + "\n";
        body += QByteArray("data: ") + data + "\n\n";
    }
    return body;
}

QByteArray anthropicDelta(const char* text)
{
    return QByteArray(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")") + text
        + R"("}})";
}

// Carries the prompt count, 12, and a first output count of 1. The message_delta built in
// anthropicAnswer later reports 5, and the completed rows expect Usage{12, 5}: the later output
// count replaces the first and is not added to make 6.
const char* const anthropicStart
    = R"({"type":"message_start","message":{"id":"msg_01","type":"message","role":"assistant","content":[],"model":"claude-sonnet-4-5","stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":12,"output_tokens":1}}})";
const char* const blockStart
    = R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})";

// Builds Hello from two deltas, with a ping and an unknown event type among them that must produce
// no events of their own. The tail closes the answer: by default it is a message_stop, while an
// empty tail leaves the stream cut short, which must fail even though a stop reason has already
// arrived.
QByteArray anthropicAnswer(const char* stopReason, QByteArray tail = sse({{"message_stop", R"({"type":"message_stop"})"}}))
{
    // Named locals keep the bytes alive for the constData() pointers that sse() reads below.
    const QByteArray hel = anthropicDelta("Hel");
    const QByteArray lo = anthropicDelta("lo");
    const QByteArray delta = QByteArray(R"({"type":"message_delta","delta":{"stop_reason":")") + stopReason
        + R"(","stop_sequence":null},"usage":{"output_tokens":5}})";
    return sse({{"message_start", anthropicStart}, {"content_block_start", blockStart},
               {"ping", R"({"type": "ping"})"}, {"content_block_delta", hel.constData()},
               {"future_event", R"({"type":"future_event"})"}, {"content_block_delta", lo.constData()},
               {"content_block_stop", R"({"type":"content_block_stop","index":0})"},
               {"message_delta", delta.constData()}})
        + tail;
}

QByteArray openAIDelta(const char* text)
{
    return QByteArray(
               R"({"type":"response.output_text.delta","item_id":"msg_1","output_index":0,"content_index":0,"delta":")")
        + text + R"("})";
}

// Puts an empty delta and a payload that is not JSON between the two halves of Hello. The empty
// delta is expected to come out as an empty token, the broken one to vanish without ending the
// stream. The final event in `end` decides between completion and failure, and an empty `end`
// makes the answer incomplete.
QByteArray openAIAnswer(QByteArray end, bool named = true)
{
    const QByteArray hel = openAIDelta("Hel");
    const QByteArray empty = openAIDelta("");
    const QByteArray lo = openAIDelta("lo");
    // With `named` false these events lose their event line, so the engine has to recognise them
    // by the type field inside the JSON.
    const auto name = [named](const char* event) { return named ? event : nullptr; };
    return sse({{name("response.created"),
                    R"({"type":"response.created","response":{"id":"resp_1","status":"in_progress","output":[]}})"},
               {name("response.output_text.delta"), hel.constData()},
               {name("response.output_text.delta"), empty.constData()},
               {name("response.output_text.delta"), "not json"},
               {name("response.output_text.delta"), lo.constData()}})
        + end;
}

// `finish` is a bare word that gets quoted here, while `usage` is a ready JSON object pasted as it
// is; null leaves either field out. The texts may be increments or the whole answer so far: after
// Hel, a chunk Hello yields only the token lo, but a, b, a stays three tokens because none extends
// what came before.
QByteArray geminiChunk(const char* text, const char* finish = nullptr, const char* usage = nullptr)
{
    QByteArray chunk = QByteArray(R"({"candidates":[{"content":{"parts":[{"text":")") + text + R"("}],"role":"model"})";
    if (finish)
        chunk += QByteArray(R"(,"finishReason":")") + finish + "\"";
    chunk += R"(,"index":0}])";
    // The expected output count follows the total when there is one: prompt 10, candidates 5 and
    // total 20 give 20 - 10 = 10 output tokens. Without a total, the candidates count of 5 is
    // used.
    if (usage)
        chunk += QByteArray(R"(,"usageMetadata":)") + usage;
    return chunk + R"(,"modelVersion":"gemini-2.5-flash","responseId":"r1"})";
}

// Frames each chunk with CRLF line ends, unlike chatEvents, so the cuts also fall between a
// carriage return and its line feed. A chunk need not be JSON: rows send [DONE] and an HTML
// fragment through here too.
QByteArray geminiEvents(std::initializer_list<QByteArray> chunks)
{
    QByteArray body;
    for (const QByteArray& chunk : chunks)
        body += "data: " + chunk + "\r\n\r\n";
    return body;
}

// `choices` is a complete JSON array and `extra` is pasted straight after it, so a non-empty
// `extra` must begin with its own comma. An empty array makes a chunk that carries only usage or
// other extras.
QByteArray chatChunk(const char* choices, const char* extra = "")
{
    return QByteArray(R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1,"model":"m","choices":)")
        + choices + extra + "}";
}

// Without a reason, finish_reason is written as an unquoted null, which must not be taken for a
// stop. A chunk may hold text and a reason together, and its text still counts: lo with stop
// yields the token lo before the answer completes.
QByteArray chatDelta(const char* content, const char* finish = nullptr)
{
    const QByteArray reason = finish ? QByteArray("\"") + finish + "\"" : QByteArray("null");
    const QByteArray choices
        = QByteArray(R"([{"index":0,"delta":{"content":")") + content + R"("},"finish_reason":)" + reason + "}]";
    return chatChunk(choices.constData());
}

QByteArray chatEvents(std::initializer_list<QByteArray> chunks)
{
    QByteArray body;
    for (const QByteArray& chunk : chunks)
        body += "data: " + chunk + "\n\n";
    return body;
}

// Begins with a comma because chatChunk appends it to the choices. It becomes Usage{7, 2}; the
// total of 9 has no place in the result. When a later usage lacks the prompt count, this one is
// replaced as a whole, which leaves Usage{nullopt, 4} and not Usage{7, 4}.
const char* const chatUsage = R"(,"usage":{"prompt_tokens":7,"completion_tokens":2,"total_tokens":9})";

// One row of the table. A successful row stops after `events`, whose last entry is the completed
// event; a failing row lists only the tokens that got out first and adds `error` and `message`.
struct StreamCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Provider engine;
    QByteArray body;
    QList<Event> events;
    std::optional<Case> error = std::nullopt;
    const char* message = "";
};

// The chat rows spread over several providers that share one dialect. Groq falls back on x_groq
// for its usage, giving Usage{8, 3}, but the plain usage field wins when both are there, giving
// Usage{1, 1}; Mistral ignores x_groq. The end of the body also differs: Gemini completes without
// any closing mark, whereas a chat answer needs a finish reason or [DONE] and otherwise counts as
// incomplete.
const StreamCase streamCases[] = {
    {"AnthropicTokensThenTheWholeAnswer", Provider::anthropic, anthropicAnswer("end_turn"),
        {token("Hel"), token("lo"), completed("Hello", Usage{12, 5}, "end_turn")}},
    {"AnthropicCutAtTheLimitIsTruncated", Provider::anthropic, anthropicAnswer("max_tokens"),
        {token("Hel"), token("lo"), completed("Hello", Usage{12, 5}, "max_tokens", true)}},
    {"AnthropicRefusalIsWithheld", Provider::anthropic, anthropicAnswer("refusal"), {token("Hel"), token("lo")},
        Case::transport, "Anthropic withheld the answer (refusal)"},
    {"AnthropicErrorEventAfterAToken", Provider::anthropic,
        sse({{"message_start", anthropicStart}, {"content_block_delta", anthropicDelta("Hel").constData()},
            {"error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"}}),
        {token("Hel")}, Case::transport, "Overloaded"},
    {"AnthropicWithoutMessageStopIsIncomplete", Provider::anthropic, anthropicAnswer("end_turn", {}),
        {token("Hel"), token("lo")}, Case::transport, "The answer from Anthropic ended before it was complete"},
    {"AnthropicLastEventWithoutBlankLine", Provider::anthropic,
        anthropicAnswer("end_turn", "event: message_stop\ndata: {\"type\":\"message_stop\"}"),
        {token("Hel"), token("lo"), completed("Hello", Usage{12, 5}, "end_turn")}},

    {"OpenAIDeltasThenNestedUsage", Provider::openAI,
        openAIAnswer(sse({{"response.completed",
            R"({"type":"response.completed","response":{"id":"resp_1","status":"completed","usage":{"input_tokens":9,"output_tokens":2,"total_tokens":11}}})"}})),
        {token("Hel"), token(""), token("lo"), completed("Hello", Usage{9, 2})}},
    {"OpenAIEventsNamedByTheirTypeWithFlatUsage", Provider::openAI,
        openAIAnswer(
            sse({{nullptr, R"({"type":"response.completed","usage":{"prompt_tokens":3,"completion_tokens":5}})"}}),
            false),
        {token("Hel"), token(""), token("lo"), completed("Hello", Usage{3, 5})}},
    {"OpenAIIncompleteAtTheLimitIsTruncated", Provider::openAI,
        openAIAnswer(sse({{"response.incomplete",
            R"({"type":"response.incomplete","response":{"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"usage":{"input_tokens":9,"output_tokens":2}}})"}})),
        {token("Hel"), token(""), token("lo"), completed("Hello", Usage{9, 2}, "max_output_tokens", true)}},
    {"OpenAIIncompleteByTheFilterIsWithheld", Provider::openAI,
        openAIAnswer(sse({{"response.incomplete",
            R"({"type":"response.incomplete","response":{"status":"incomplete","incomplete_details":{"reason":"content_filter"}}})"}})),
        {token("Hel"), token(""), token("lo")}, Case::transport, "OpenAI withheld the answer (content_filter)"},
    {"OpenAIFailedCarriesItsMessage", Provider::openAI,
        openAIAnswer(sse({{"response.failed",
            R"({"type":"response.failed","response":{"status":"failed","error":{"code":"server_error","message":"The model crashed"}}})"}})),
        {token("Hel"), token(""), token("lo")}, Case::transport, "The model crashed"},
    {"OpenAIErrorEvent", Provider::openAI,
        sse({{"error", R"({"type":"error","code":"rate_limit_exceeded","message":"Slow down","param":null})"}}), {},
        Case::transport, "Slow down"},
    {"OpenAIWithoutFinalEventIsIncomplete", Provider::openAI, openAIAnswer({}),
        {token("Hel"), token(""), token("lo")}, Case::transport, "The answer from OpenAI ended before it was complete"},

    {"GeminiIncrementalWithUsage", Provider::google,
        geminiEvents({geminiChunk("Hel", nullptr, R"({"promptTokenCount":10,"totalTokenCount":10})"),
            geminiChunk("lo", "STOP", R"({"promptTokenCount":10,"candidatesTokenCount":5,"totalTokenCount":20})")}),
        {token("Hel"), token("lo"), completed("Hello", Usage{10, 10}, "STOP")}},
    {"GeminiCumulativeEndsWithTheBody", Provider::google,
        geminiEvents({geminiChunk("Hel"), geminiChunk("Hello"),
            geminiChunk("Hello world", nullptr, R"({"promptTokenCount":10,"candidatesTokenCount":5})")}),
        {token("Hel"), token("lo"), token(" world"), completed("Hello world", Usage{10, 5})}},
    {"GeminiRepeatedPiecesAreAllKept", Provider::google,
        geminiEvents({geminiChunk("a"), geminiChunk("b"), geminiChunk("a")}),
        {token("a"), token("b"), token("a"), completed("aba", Usage{})}},
    {"GeminiArrayAndLinesInOneEvent", Provider::google,
        "data: [" + geminiChunk("Hel") + "," + geminiChunk("lo") + "]\n\ndata: " + geminiChunk(" wor") + "\ndata: "
            + geminiChunk("ld", "STOP") + "\n\n",
        {token("Hello"), token(" world"), completed("Hello world", Usage{}, "STOP")}},
    {"GeminiCutAtTheLimitIsTruncated", Provider::google, geminiEvents({geminiChunk("Hel"), geminiChunk("lo", "MAX_TOKENS")}),
        {token("Hel"), token("lo"), completed("Hello", Usage{}, "MAX_TOKENS", true)}},
    {"GeminiSafetyIsWithheld", Provider::google, geminiEvents({geminiChunk("Hel"), geminiChunk("", "SAFETY")}),
        {token("Hel")}, Case::transport, "Gemini withheld the answer (SAFETY)"},
    {"GeminiBlockedPromptIsWithheld", Provider::google,
        geminiEvents({R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"},"usageMetadata":{"promptTokenCount":4}})"}),
        {}, Case::transport, "Gemini withheld the answer (PROHIBITED_CONTENT)"},
    {"GeminiDoneClosesTheAnswer", Provider::google,
        geminiEvents({geminiChunk("Hel"), "[DONE]", geminiChunk("never")}),
        {token("Hel"), completed("Hel", Usage{})}},
    {"GeminiEndEventClosesTheAnswer", Provider::google,
        geminiEvents({geminiChunk("Hel")}) + "event: end\ndata:\n\n" + geminiEvents({geminiChunk("never")}),
        {token("Hel"), completed("Hel", Usage{})}},
    {"GeminiErrorObject", Provider::google,
        geminiEvents({geminiChunk("Hel"), R"({"error":{"code":429,"message":"quota exceeded","status":"RESOURCE_EXHAUSTED"}})"}),
        {token("Hel")}, Case::transport, "quota exceeded"},
    {"GeminiNonJson", Provider::google, geminiEvents({geminiChunk("Hel"), "<html>busy</html>"}), {token("Hel")},
        Case::transport, "Failed to decode Gemini streaming response: Unrecognized Gemini payload segment"},

    {"ChatTokensThenDone", Provider::groq, chatEvents({chatDelta("Hel"), chatDelta("lo"), " [DONE] "}),
        {token("Hel"), token("lo"), completed("Hello", Usage{})}},
    // Servers of this dialect send the usage after the finish_reason.
    {"ChatFinishKeepsItsTextAndReadsTheUsageAfterIt", Provider::ollama,
        chatEvents({chatDelta("Hel"), chatDelta("lo", "stop"), chatChunk("[]", chatUsage), "[DONE]"}),
        {token("Hel"), token("lo"), completed("Hello", Usage{7, 2}, "stop")}},
    {"ChatFinishThenTheBodyEnds", Provider::lmStudio, chatEvents({chatDelta("Hel"), chatDelta("lo", "stop")}),
        {token("Hel"), token("lo"), completed("Hello", Usage{}, "stop")}},
    {"ChatCutAtTheLimitIsTruncated", Provider::mistral, chatEvents({chatDelta("Hel", "length"), "[DONE]"}),
        {token("Hel"), completed("Hel", Usage{}, "length", true)}},
    {"ChatFilteredIsWithheld", Provider::openRouter, chatEvents({chatDelta("Hel"), chatDelta("", "content_filter")}),
        {token("Hel")}, Case::transport, "OpenRouter withheld the answer (content_filter)"},
    {"GroqUsageBeforeItsExtension", Provider::groq,
        chatEvents({chatDelta("Hi"),
            chatChunk("[]",
                R"(,"usage":{"prompt_tokens":1,"completion_tokens":1},"x_groq":{"usage":{"prompt_tokens":8,"completion_tokens":3}})"),
            "[DONE]"}),
        {token("Hi"), completed("Hi", Usage{1, 1})}},
    {"GroqUsageInItsExtension", Provider::groq,
        chatEvents({chatDelta("Hi", "stop"),
            chatChunk("[]", R"(,"x_groq":{"id":"req_1","usage":{"prompt_tokens":8,"completion_tokens":3}})")}),
        {token("Hi"), completed("Hi", Usage{8, 3}, "stop")}},
    {"OthersIgnoreGroqsExtension", Provider::mistral,
        chatEvents({chatDelta("Hi", "stop"), chatChunk("[]", R"(,"x_groq":{"usage":{"prompt_tokens":8}})")}),
        {token("Hi"), completed("Hi", Usage{}, "stop")}},
    {"ALaterUsageWithoutPromptCountClearsIt", Provider::huggingFace,
        chatEvents({chatChunk("[]", chatUsage), chatDelta("Hi"), chatChunk("[]", R"(,"usage":{"completion_tokens":4})"),
            "[DONE]"}),
        {token("Hi"), completed("Hi", Usage{std::nullopt, 4})}},
    {"MalformedChunksAndEmptyDeltasPass", Provider::xAI,
        chatEvents({"{not json", chatDelta(""), chatDelta("Hi"), "[DONE]"}), {token("Hi"), completed("Hi", Usage{})}},
    {"TheSecondChoicesText", Provider::localAI,
        chatEvents({chatChunk(R"([{"index":0,"delta":{}},{"index":1,"delta":{"content":"Hi"}}])"), "[DONE]"}),
        {token("Hi"), completed("Hi", Usage{})}},
    {"OpenRouterCommentsAndAnErrorChunk", Provider::openRouter,
        ": OPENROUTER PROCESSING\n\n" + chatEvents({chatDelta("Hel")}) + ": OPENROUTER PROCESSING\n\n"
            + chatEvents({chatChunk(R"([{"index":0,"delta":{"content":""},"finish_reason":"error"}])",
                R"(,"error":{"code":502,"message":"Provider returned error"})")}),
        {token("Hel")}, Case::transport, "Provider returned error"},
    {"DoneAloneCompletesEmpty", Provider::dockerModelRunner, chatEvents({"[DONE]"}), {completed("", Usage{})}},
    {"ALastDoneWithoutBlankLine", Provider::ollama, chatEvents({chatDelta("Hi")}) + "data: [DONE]",
        {token("Hi"), completed("Hi", Usage{})}},
    {"ChatCutAfterTokensCloud", Provider::groq, chatEvents({chatDelta("Hel"), chatDelta("lo")}),
        {token("Hel"), token("lo")}, Case::transport, "The answer from Groq ended before it was complete"},
    {"ChatCutAfterTokensLocal", Provider::lmStudio, chatEvents({chatDelta("Hel"), chatDelta("lo")}),
        {token("Hel"), token("lo")}, Case::transport, "The answer from LM Studio ended before it was complete"},
};

class KarvexEngineStream : public ::testing::TestWithParam<StreamCase> {
protected:
    Ending stream(Provider kind, QList<QByteArray> pieces)
    {
        // The status is 200 for failing rows too, because their failures are found in the body
        // after the stream has begun.
        m_transport->answer({200, {}, std::move(pieces)});
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, m_environment);
        Karvex::Config config{kind, modelOf(kind).id, std::nullopt};
        if (Karvex::isLocal(kind))
            config.baseURL = QUrl(QStringLiteral("http://127.0.0.1:11434"));
        return drain(engine->stream(QString(), QStringLiteral("Hi"), {100, true}, modelOf(kind), config));
    }

    // Must be declared before m_environment, whose initialiser uses it; members are initialised in
    // the order of their declaration.
    std::shared_ptr<ScriptedTransport> m_transport = std::make_shared<ScriptedTransport>();
    Karvex::Environment m_environment = scriptedEnvironment(m_transport, QStringLiteral("sk-stream-test-key"));
};

// Wherever the network cuts the body, the events are those of the whole.
TEST_P(KarvexEngineStream, ReadsTheAnswerWholeAndCutAtEveryByte)
{
    const StreamCase& c = GetParam();
    Ending expected{c.events, c.error, QString::fromUtf8(c.message)};
    const QString want = describe(expected);
    ASSERT_EQ(describe(stream(c.engine, {c.body})), want);
    // Starts at 1 and stops before the size so that neither piece is empty. A body of n bytes is
    // streamed n - 1 more times: the 14 bytes of a [DONE] event with its blank line give 13 cuts,
    // one of them between the two line feeds.
    for (qsizetype cut = 1; cut < c.body.size(); ++cut)
        ASSERT_EQ(describe(stream(c.engine, {c.body.left(cut), c.body.mid(cut)})), want) << "cut at " << cut;
}

INSTANTIATE_TEST_SUITE_P(Engines, KarvexEngineStream, ::testing::ValuesIn(streamCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
