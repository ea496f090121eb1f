#include "EngineFixture.h"

#include "Brelin/HttpExchange.h"
#include "TestSupport/PeakMemory.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <future>

namespace {

using namespace std::chrono_literals;
using Case = Karvex::Error::Case;
using Route = LoopbackHttpServer::Route;
using TestSupport::PeakMemory;

constexpr qint64 mebibyte = 1024 * 1024;

// Each family of streamed answers, as its provider sends one piece of text:
// the Responses interface, Anthropic's messages, Gemini's chunks, a cloud
// chat-completions service and a server on the user's machine.
struct Family {
    const char* name; // as messages name the provider
    Provider provider;
    QByteArray token; // one whole event carrying "tok"
};

void PrintTo(const Family& family, std::ostream* out)
{
    *out << family.name;
}

const QByteArray chatToken = R"(data: {"choices":[{"index":0,"delta":{"content":"tok"},"finish_reason":null}]})"
                             "\n\n";

const Family families[] = {
    {"OpenAI", Provider::openAI,
        "event: response.output_text.delta\n"
        R"(data: {"type":"response.output_text.delta","delta":"tok"})"
        "\n\n"},
    {"Anthropic", Provider::anthropic,
        "event: content_block_delta\n"
        R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"tok"}})"
        "\n\n"},
    {"Gemini", Provider::google,
        R"(data: {"candidates":[{"content":{"parts":[{"text":"tok"}]}}]})"
        "\r\n\r\n"},
    {"Groq", Provider::groq, chatToken},
    {"Ollama", Provider::ollama, chatToken},
};

Route eventStream(QByteArray body)
{
    Route route;
    route.body = std::move(body);
    route.extraHeaders = "Content-Type: text/event-stream\r\n";
    route.announceLength = false;
    return route;
}

// `body` in pieces of `piece` bytes, a tenth of a second apart.
Route dripped(QByteArray body, qsizetype piece)
{
    Route route = eventStream(std::move(body));
    route.dripBytes = piece;
    route.dripInterval = 100ms;
    return route;
}

// Limits no test reaches unless it sets one of them short.
Karvex::AnswerLimits roomy()
{
    return {64 * mebibyte, mebibyte, 60s, 120s};
}

// How a stream ended, its tokens counted rather than kept, so the consumer
// holds nothing of the answer.
struct StreamEnd {
    bool ended = false;
    int tokens = 0;
    bool completed = false;
    std::optional<Case> kind;
    QString message;
    // Anything but the library's own error reached the consumer.
    bool foreignFailure = false;
    std::chrono::milliseconds took{0};
};

class AnswerBoundsTest : public EngineOverLoopback {
protected:
    Karvex::Environment limited(Karvex::AnswerLimits limits)
    {
        Karvex::Environment environment = this->environment();
        environment.answerLimits = limits;
        return environment;
    }

    // Streams one answer of `family`'s provider and waits for its end while
    // this thread serves the loopback server; gives up (cancelling the
    // stream) after a minute or once `giveUp` holds.
    StreamEnd stream(const Family& family, Karvex::Environment environment, std::function<bool()> giveUp = {})
    {
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(family.provider, std::move(environment));
        QElapsedTimer clock;
        clock.start();
        Core::Channel<Karvex::Event> events = engine->stream(QStringLiteral("Be brief."), QStringLiteral("Hi"),
            {256, true}, modelOf(family.provider), configFor(family.provider));
        auto consumer = std::async(std::launch::async, [events]() mutable {
            StreamEnd outcome;
            try {
                while (std::optional<Karvex::Event> event = events.next()) {
                    if (event->kind == Karvex::Event::Kind::token)
                        ++outcome.tokens;
                    else
                        outcome.completed = true;
                }
            } catch (const Karvex::Error& error) {
                outcome.kind = error.kind();
                outcome.message = error.message();
            } catch (...) {
                outcome.foreignFailure = true;
            }
            return outcome;
        });
        const bool ended = TestSupport::waitUntil(
            [&] { return consumer.wait_for(0s) == std::future_status::ready || (giveUp && giveUp()); }, 60s);
        const bool consumed = consumer.wait_for(0s) == std::future_status::ready;
        if (!consumed)
            events.cancel();
        StreamEnd outcome = consumer.get();
        outcome.ended = ended && consumed;
        outcome.took = std::chrono::milliseconds(clock.elapsed());
        return outcome;
    }
};

class KarvexAnswerBounds : public AnswerBoundsTest, public ::testing::WithParamInterface<Family> {
protected:
    void SetUp() override { storeAll(); }

    // The stream ended with `message` (the provider's name for "%1"), and
    // its connection is closed.
    void expectStopped(const StreamEnd& outcome, const QString& message)
    {
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.kind, Case::transport);
        EXPECT_EQ(outcome.message.toStdString(), message.arg(GetParam().name).toStdString());
        EXPECT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().last().clientClosed; }));
    }
};

TEST_P(KarvexAnswerBounds, AnAnswerWithoutEndStopsAtItsSizeWithTheMemoryHeld)
{
    const Family& family = GetParam();
    // Whatever a first exchange sets up once is in place before measuring.
    m_server.answerNext(eventStream(family.token));
    ASSERT_TRUE(stream(family, limited(roomy())).ended);

    Route endless = eventStream(family.token);
    endless.repeatUntil = -1;
    m_server.answerNext(endless);
    Karvex::AnswerLimits limits = roomy();
    limits.answerBytes = 8 * mebibyte;
    ASSERT_TRUE(PeakMemory::reset());
    const qint64 baseline = PeakMemory::kibibytes("VmHWM:");
    // A stream that is not held grows by gigabytes within seconds: stop
    // watching it long before it takes the machine.
    const auto runaway = [&] { return PeakMemory::kibibytes("VmHWM:") - baseline > 512 * 1024; };
    const StreamEnd outcome = stream(family, limited(limits), runaway);
    const qint64 growthKiB = PeakMemory::kibibytes("VmHWM:") - baseline;

    ASSERT_TRUE(outcome.ended) << "still running, " << growthKiB << " KiB more";
    expectStopped(outcome, QStringLiteral("The answer from %1 is larger than 8 MB, so it was stopped."));
    EXPECT_GT(outcome.tokens, 0);
    // The body's limit, what Qt buffers and the pieces of text kept so far,
    // with room to spare.
    EXPECT_LT(growthKiB, (limits.answerBytes + 32 * mebibyte) / 1024);
}

TEST_P(KarvexAnswerBounds, ALineWithoutEndIsRefusedAtItsBound)
{
    const Family& family = GetParam();
    Route endless = eventStream("data: " + QByteArray(64 * 1024, 'x'));
    endless.repeatUntil = -1;
    m_server.answerNext(endless);
    Karvex::AnswerLimits limits = roomy();
    limits.lineBytes = 256 * 1024;
    expectStopped(stream(family, limited(limits)),
        QStringLiteral("The answer from %1 holds a line longer than 256 kB, so it was stopped."));
}

TEST_P(KarvexAnswerBounds, ADripThatFinishesNoLineStopsAtTheGap)
{
    const Family& family = GetParam();
    // One token, then bytes that keep the connection busy but never end a
    // line, for longer than the test waits.
    m_server.answerNext(dripped(family.token + "data: " + QByteArray(40000, 'x'), family.token.size()));
    Karvex::AnswerLimits limits = roomy();
    limits.lineGap = 1s;
    const StreamEnd outcome = stream(family, limited(limits));
    expectStopped(outcome, QStringLiteral("%1 stopped answering: no complete line came for 1 s. Try again later."));
    EXPECT_EQ(outcome.tokens, 1);
    EXPECT_LT(outcome.took, limits.lineGap + 20s);
}

TEST_P(KarvexAnswerBounds, ASteadyDripOfEventsStopsAtTheDeadline)
{
    const Family& family = GetParam();
    // A token every tenth of a second, well inside the gap, for far longer
    // than the deadline.
    QByteArray tokens;
    for (int i = 0; i < 400; ++i)
        tokens += family.token;
    const Route drip = dripped(tokens, family.token.size());
    m_server.answerNext(drip);
    Karvex::AnswerLimits limits = roomy();
    limits.lineGap = 10s;
    limits.deadline = 1s;
    const StreamEnd outcome = stream(family, limited(limits));
    expectStopped(outcome, QStringLiteral("The answer from %1 did not end within 1 s, so it was stopped."));
    EXPECT_GT(outcome.tokens, 0);
    EXPECT_LT(outcome.took, limits.deadline + 20s);

    // An answer asked for whole has the same deadline.
    m_server.answerNext(drip);
    const std::shared_ptr<Karvex::Engine> engine = makeEngine(family.provider, limited(limits));
    QElapsedTimer clock;
    clock.start();
    const std::optional<Brelin::HttpExchange::Failure::Kind> failure = offMain([&] {
        try {
            engine->complete({}, QStringLiteral("Hi"), {256, false}, modelOf(family.provider), configFor(family.provider));
        } catch (const Brelin::HttpExchange::Failure& transport) {
            return std::optional(transport.kind());
        } catch (...) {
        }
        return std::optional<Brelin::HttpExchange::Failure::Kind>();
    });
    EXPECT_EQ(failure, Brelin::HttpExchange::Failure::Kind::pastDeadline);
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(limits.deadline + 20s).count());
}

INSTANTIATE_TEST_SUITE_P(Families, KarvexAnswerBounds, ::testing::ValuesIn(families),
    [](const auto& info) { return std::string(info.param.name); });

// A transport failure says what went wrong; only a server that could not be
// reached is called unreachable.
struct TransportCase {
    const char* name;
    Family family;
    Route route;
    // Limits as `roomy`, with the transfer's idle time-out.
    std::chrono::milliseconds transferTimeout;
    qint64 answerBytes;
    Case kind;
    const char* message;
    int tokens = 0;
    // Qt sends a request once more when its connection closes before any
    // answer: such a server is met as often.
    int attempts = 1;
};

void PrintTo(const TransportCase& c, std::ostream* out)
{
    *out << c.name;
}

Route stalledBeforeTheHead()
{
    Route route = eventStream({});
    route.delay = 60s;
    return route;
}

Route stalledAfterTheHead(const QByteArray& token)
{
    Route route = eventStream(token + token);
    route.stopAfter = token.size();
    return route;
}

Route brokenOffAfter(const QByteArray& token)
{
    Route route = eventStream(token + token);
    route.announceLength = true;
    route.stopAfter = token.size();
    route.closeAfterStop = true;
    return route;
}

Route announcedPast(qint64 bytes, const QByteArray& token)
{
    Route route = eventStream(token);
    route.announceLength = true;
    route.repeatUntil = bytes;
    return route;
}

Route closedWithoutAnswer()
{
    Route route;
    route.closeWithoutAnswer = true;
    return route;
}

const TransportCase transportCases[] = {
    {"ClosedWithoutAnswer", families[4], closedWithoutAnswer(), 60s, 64 * mebibyte, Case::transport,
        "Ollama took the request but gave no valid answer.", 0, 2},
    {"StallBeforeTheHead", families[0], stalledBeforeTheHead(), 500ms, 64 * mebibyte, Case::transport,
        "OpenAI stopped answering: nothing came for 0.5 s. Try again later."},
    {"StallAfterTheFirstToken", families[1], stalledAfterTheHead(families[1].token), 500ms, 64 * mebibyte,
        Case::transport, "Anthropic stopped answering: nothing came for 0.5 s. Try again later.", 1},
    {"ConnectionBrokenMidAnswer", families[2], brokenOffAfter(families[2].token), 60s, 64 * mebibyte,
        Case::transport, "The answer from Gemini ended before it was complete", 1},
    {"AnnouncedPastTheLimit", families[3], announcedPast(2 * mebibyte + 1, families[3].token), 60s, 2 * mebibyte,
        Case::transport, "The answer from Groq is larger than 2 MB, so it was stopped."},
};

class KarvexTransportFailure : public AnswerBoundsTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(KarvexTransportFailure, SaysWhatHappened)
{
    const TransportCase& c = GetParam();
    storeAll();
    for (int attempt = 0; attempt < c.attempts; ++attempt)
        m_server.answerNext(c.route);
    Karvex::AnswerLimits limits = roomy();
    limits.answerBytes = c.answerBytes;
    Karvex::Environment environment = limited(limits);
    environment.cloudTimeout = c.transferTimeout;
    const StreamEnd outcome = stream(c.family, environment);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.tokens, c.tokens);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.message.toStdString(), c.message);
    EXPECT_EQ(m_server.requestCount(), c.attempts);
}

INSTANTIATE_TEST_SUITE_P(Failures, KarvexTransportFailure, ::testing::ValuesIn(transportCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
