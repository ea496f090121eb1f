/*
 * Follows requests through Karvex::Client to engines scripted by the tests, and covers prompt
 * preparation, model lookup, context limits, failures and cancellation. A request enters through
 * perform, which gives a channel of events, or performNonStreaming, which gives one result or
 * throws. Both check the provider, the model and the prompt size before the engine for that
 * provider is called. A test sets an engine's tokens, final result and failure before the call,
 * because other threads may read them without a lock; only the list of recorded calls is guarded.
 */
#include "ModelListFixture.h"

#include "Karvex/Client.h"
#include "Karvex/Error.h"
#include "Karvex/ModelsRegistry.h"

#include "TestSupport/LogCapture.h"

#include <QObject>

#include <atomic>
#include <condition_variable>

using namespace std::chrono_literals;
using Karvex::Event;
using Karvex::Provider;

namespace {

// An engine that answers what the test scripts and keeps what it was asked.
class RecordingEngine final : public Karvex::Engine {
public:
    // A copy of all arguments of one call, so it can be checked after the call has returned.
    struct Call {
        QString system;
        QString user;
        Karvex::Options options;
        Karvex::Model model;
        Karvex::Config config;
        bool streamed = false;
    };

    explicit RecordingEngine(Provider provider)
        : m_provider(provider)
    {
    }

    Provider provider() const override { return m_provider; }

    Karvex::Result complete(const QString& system, const QString& user, const Karvex::Options& options,
        const Karvex::Model& model, const Karvex::Config& config, std::stop_token stop) override
    {
        // Recorded before any waiting, so a test that sees the call in the list knows the engine
        // has been entered.
        record({system, user, options, model, config, false});
        // After the stop it carries on and still returns its result, which gives the client a late
        // answer to deal with.
        if (holdUntilStopped)
            waitForStop(stop);
        if (failure)
            std::rethrow_exception(failure);
        return final;
    }

    Core::Channel<Event> stream(const QString& system, const QString& user, const Karvex::Options& options,
        const Karvex::Model& model, const Karvex::Config& config) override
    {
        // Recorded before the stream is started, so the call is in the list by the time the
        // channel is returned.
        record({system, user, options, model, config, true});
        return startStream([this](Core::Channel<Event>& events, std::stop_token stop) {
            for (const QString& token : tokens) {
                events.push(Event::makeToken(token));
                // Holds after the first token: the later ones are never pushed, and the stream
                // ends without a completed event.
                if (holdUntilStopped) {
                    waitForStop(stop);
                    return;
                }
            }
            // Thrown after the tokens, so a failing stream first delivers its partial output.
            if (failure)
                std::rethrow_exception(failure);
            events.push(Event::makeCompleted(final));
        });
    }

    std::vector<Call> calls() const
    {
        // Returns a copy made under the lock, so a test may read it while another thread records a
        // call.
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

    QStringList tokens;
    Karvex::Result final;
    std::exception_ptr failure;
    bool holdUntilStopped = false;
    // Atomic because the test polls it while the engine's thread sets it.
    std::atomic<bool> stopped = false;

private:
    void record(Call call)
    {
        const std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    void waitForStop(std::stop_token stop)
    {
        // Nobody notifies this condition and its predicate is always false, so the wait ends only
        // when a stop is requested. With a token that can never be stopped it would block for
        // good.
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        stopped = true;
    }

    Provider m_provider;
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// What a stream gave until its end.
struct Outcome {
    QList<Event> events;
    // Null when the stream ended without an exception.
    std::exception_ptr failure;
};

class ClientTest : public ModelListTest {
protected:
    // Creates the engine on first use and gives the same one afterwards, so a test can script it
    // before or after the client is built. The cast holds because this is the only place that
    // fills the map, always with a RecordingEngine.
    RecordingEngine& engine(Provider provider)
    {
        auto& slot = m_engines[provider];
        if (!slot)
            slot = std::make_shared<RecordingEngine>(provider);
        return static_cast<RecordingEngine&>(*slot);
    }

    std::shared_ptr<Karvex::Client> client()
    {
        // Built once, after the engines for three providers are in the map. Groq is left out on
        // purpose of the loop below, which gives one test a provider without an engine.
        if (!m_client) {
            for (const Provider provider : {Provider::openAI, Provider::anthropic, Provider::ollama})
                engine(provider);
            m_client = Karvex::Client::make(m_engines, std::make_shared<Karvex::ModelsRegistry>(environment()));
        }
        return m_client;
    }

    Outcome perform(const Karvex::Request& request, const Karvex::Config& config)
    {
        // The client is built here, before the work is handed to offMain, because client() fills
        // its member without a lock.
        auto client = this->client();
        return offMain([&] {
            Outcome outcome;
            Core::Channel<Event> events = client->perform(request, config);
            // Only reading the channel is guarded. An exception thrown by perform itself would not
            // land in the outcome, so a test that finds a failure there knows it came through the
            // channel.
            try {
                while (std::optional<Event> event = events.next())
                    outcome.events.append(*event);
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            return outcome;
        });
    }

    Karvex::Result performNonStreaming(const Karvex::Request& request, const Karvex::Config& config)
    {
        // Failures are not collected here; they reach the test as exceptions.
        auto client = this->client();
        return offMain([&] { return client->performNonStreaming(request, config); });
    }

    // No address is given, so the registry has no server to ask and the model is taken by its id
    // alone.
    static Karvex::Config local(const char* modelId = "llama3")
    {
        return Karvex::Config{Provider::ollama, QString::fromLatin1(modelId), std::nullopt};
    }

    Karvex::Client::Engines m_engines;
    std::shared_ptr<Karvex::Client> m_client;
};

Karvex::Error errorOf(const std::exception_ptr& failure)
{
    // Rethrowing is the way to look inside an exception_ptr. It must not be null, so callers
    // assert that there is a failure first.
    try {
        std::rethrow_exception(failure);
    } catch (const Karvex::Error& error) {
        return error;
    } catch (...) {
    }
    ADD_FAILURE() << "not a Karvex::Error";
    return Karvex::Error(Karvex::Error::Case::unknown, {});
}

// ---- one call, end to end ----

struct CallCase {
    const char* name;
    Karvex::Request request;
    // What the engine streams; unused when the request does not stream.
    QStringList tokens;
    QString finalText;
    // What the engine was handed.
    bool streamed;
    // Empty when the request has no system prompt.
    QString system;
    QString user;
    // What the caller read: the tokens, then the final text.
    QStringList expectedTokens;
    QString expectedText;
};

const CallCase callCases[] = {
    {"OneAnswerWhenNotStreaming", {std::nullopt, "Text", false, std::nullopt, false}, {"ignored"}, " Answer \n", false,
        "", "Text", {}, "Answer"},
    {"EmptyFinalTextIsTheTokens", {QString("Be brief."), "Text", true, std::nullopt, true},
        {"<think>plan</think>", " Hel", "lo \n"}, "", true, "Be brief.", "Text",
        {"<think>plan</think>", " Hel", "lo \n"}, "Hello"},
    {"TokensKeepReasoningTheFinalTextLosesIt", {std::nullopt, "Text", true, std::nullopt, true},
        {"<think>", "plan", "</think>Done"}, "<think>plan</think>\nDone", true, "", "Text",
        {"<think>", "plan", "</think>Done"}, "Done"},
    {"UnfilteredFinalTextIsStillTrimmed", {std::nullopt, "Text", true, std::nullopt, false}, {"x"},
        "\u2028 <think>a</think> b \n", true, "", "Text", {"x"}, "<think>a</think> b"},
    {"UserTextTrimmedSystemPromptUnchanged", {QString("   "), "  hello\n", false, std::nullopt, false}, {}, "ok", false,
        "   ", "hello", {}, "ok"},
};

// Adds the parameter through WithParamInterface, because ClientTest is itself a fixture and is
// shared with the plain tests.
class Calls : public ClientTest, public ::testing::WithParamInterface<CallCase> { };

void PrintTo(const CallCase& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(Calls, PerformPreparesThePromptAndCleansOnlyTheFinalText)
{
    const CallCase& c = GetParam();
    RecordingEngine& ollama = engine(Provider::ollama);
    ollama.tokens = c.tokens;
    ollama.final = Karvex::Result{c.finalText, Karvex::Usage{3, 4}};

    const Outcome outcome = perform(c.request, local());
    ASSERT_FALSE(outcome.failure) << Core::messageOf(outcome.failure).toStdString();
    QStringList tokens;
    // Everything before the last event must be a token; the last one is checked below as the
    // completed event.
    for (const Event& event : outcome.events.mid(0, outcome.events.size() - 1)) {
        EXPECT_EQ(event.kind, Event::Kind::token);
        tokens.append(event.token);
    }
    EXPECT_EQ(tokens, c.expectedTokens);
    ASSERT_FALSE(outcome.events.isEmpty());
    // The text is cleaned, but the usage figures must pass through as the engine gave them.
    EXPECT_EQ(outcome.events.last(), Event::makeCompleted(Karvex::Result{c.expectedText, Karvex::Usage{3, 4}}));

    const auto calls = ollama.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].streamed, c.streamed);
    // The option must agree with the engine method that was called, so the engine never sees a
    // streaming flag on a one-shot call.
    EXPECT_EQ(calls[0].options.streamingEnabled, c.streamed);
    EXPECT_EQ(calls[0].system, c.system);
    EXPECT_EQ(calls[0].user, c.user);
}

TEST_P(Calls, PerformNonStreamingAlwaysCompletesOnce)
{
    const CallCase& c = GetParam();
    RecordingEngine& ollama = engine(Provider::ollama);
    ollama.final = Karvex::Result{c.finalText, std::nullopt};

    const Karvex::Result result = performNonStreaming(c.request, local());
    const auto calls = ollama.calls();
    ASSERT_EQ(calls.size(), 1u);
    // Holds even for rows whose request asks for streaming.
    EXPECT_FALSE(calls[0].streamed);
    EXPECT_FALSE(calls[0].options.streamingEnabled);
    EXPECT_EQ(calls[0].user, c.user);
    // With no tokens to fall back on, an empty final text cannot become the expected one, so that
    // row is left out.
    if (!c.finalText.isEmpty())
        EXPECT_EQ(result.text, c.expectedText);
}

// The row names become part of the test names, so they must be unique and made of characters that
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Requests, Calls, ::testing::ValuesIn(callCases),
    [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

// ---- models and limits ----

TEST_F(ClientTest, ACloudModelMustBeKnownToTheProvider)
{
    const Karvex::Request request{std::nullopt, "Text", false, std::nullopt, false};
    const Karvex::Config unknown{Provider::openAI, "o9-preview", std::nullopt};

    // No key: the provider cannot be asked, so the model is not known.
    const Outcome refused = perform(request, unknown);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(errorOf(refused.failure).message(), "Model not registered");
    EXPECT_EQ(errorOf(refused.failure).kind(), Karvex::Error::Case::unknown);
    EXPECT_THROW(performNonStreaming(request, unknown), Karvex::Error);
    // The refusal comes before the engine, in both ways of calling.
    EXPECT_TRUE(engine(Provider::openAI).calls().empty());

    storeKey(Provider::openAI);
    // Now the provider can be asked and its list names the model, so the same configuration is
    // accepted.
    m_server.route("/v1/models", {200, "OK", answerList(R"({"id":"o9-preview","object":"model","created":1})")});
    const Outcome accepted = perform(request, unknown);
    EXPECT_FALSE(accepted.failure);
    ASSERT_EQ(engine(Provider::openAI).calls().size(), 1u);
    EXPECT_EQ(engine(Provider::openAI).calls()[0].model, (Karvex::Model{"o9-preview", Provider::openAI}));

    // The routed list names only o9-preview, so this model and its window must come from what is
    // built in.
    const Outcome builtIn = perform(request, Karvex::Config{Provider::openAI, "gpt-4o", std::nullopt});
    EXPECT_FALSE(builtIn.failure);
    EXPECT_EQ(engine(Provider::openAI).calls().back().model.contextWindow, 128000);
}

TEST_F(ClientTest, ALocalModelTheServerDoesNotListGoesAhead)
{
    // The server lists only llama3, not the model asked for below.
    m_server.route("/v1/models", {200, "OK", answerList(R"({"id":"llama3","max_context_length":8192})")});
    // One round with the server's address and one without any.
    for (const std::optional<QUrl>& address : {std::optional<QUrl>(base()), std::optional<QUrl>()}) {
        const Karvex::Config config{Provider::ollama, "qwen3:4b", address};
        EXPECT_FALSE(perform({std::nullopt, "Text", false, std::nullopt, false}, config).failure);
        const auto call = engine(Provider::ollama).calls().back();
        // Made from the id alone, with no context window, since no list describes it.
        EXPECT_EQ(call.model, (Karvex::Model{"qwen3:4b", Provider::ollama, QString("qwen3:4b"), std::nullopt}));
        EXPECT_EQ(call.config, config) << "a local address goes to the engine";
    }
    EXPECT_EQ(m_server.requestCount(), 1) << "the list is asked only where the server is known";
}

TEST_F(ClientTest, ACloudEngineNeverGetsAnAddressLeftFromALocalConfiguration)
{
    const Karvex::Config config{Provider::anthropic, "claude-opus-4-6", QUrl("http://198.51.100.7:1234")};
    // The request sets no output limit, so the 50000 checked below must have been filled in by the
    // client.
    performNonStreaming({std::nullopt, "Text", false, std::nullopt, false}, config);
    const auto call = engine(Provider::anthropic).calls().back();
    EXPECT_FALSE(call.config.baseURL);
    EXPECT_EQ(call.options.maxOutputTokens, 50000) << "the provider's cap is settled before the engine runs";
}

TEST_F(ClientTest, APromptThatMayNotFitIsLoggedOnceAndSent)
{
    TestSupport::LogCapture log("Karvex.Client");
    // About 100000 tokens of prompt and as many asked for, past the window
    // of 128000 but leaving room for an answer.
    const Karvex::Request request{std::nullopt, QString(400000, QLatin1Char('a')), false, 100000, false};
    // Counted at four characters a token: 400000 / 4 + 100000 = 200000, which is over 128000. The
    // prompt alone leaves 28000 free, so it is still sent.
    EXPECT_FALSE(perform(request, Karvex::Config{Provider::openAI, "gpt-4o", std::nullopt}).failure);
    EXPECT_EQ(engine(Provider::openAI).calls().size(), 1u);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith("LLM request may exceed context window: estimated="));
    EXPECT_TRUE(log.messages().first().endsWith("> window=128000 for model=gpt-4o"));

    // No window known: no warning.
    EXPECT_FALSE(perform(request, local("big")).failure);
    EXPECT_EQ(log.messages().size(), 1);
}

TEST_F(ClientTest, APromptTooLongForTheWindowFailsBeforeTheEngine)
{
    // About 250000 tokens for a window of 200000.
    const Karvex::Request request{std::nullopt, QString(1000000, QLatin1Char('a')), true, std::nullopt, false};
    const Karvex::Config config{Provider::anthropic, "claude-opus-4-6", std::nullopt};
    // 1000000 / 4 = 250000 is already over the window with no answer counted, so this is an error
    // and not just a warning.
    const Outcome outcome = perform(request, config);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(errorOf(outcome.failure).kind(), Karvex::Error::Case::encoding);
    // The request asked for streaming, and the failure must be all that the channel delivers.
    EXPECT_TRUE(outcome.events.isEmpty());
    EXPECT_THROW(performNonStreaming(request, config), Karvex::Error);
    EXPECT_TRUE(engine(Provider::anthropic).calls().empty());
}

// ---- failures ----

TEST_F(ClientTest, FailuresReachTheCallerUnchanged)
{
    const Karvex::Error refused(Karvex::Error::Case::auth, "Unauthorized/Forbidden", 401);
    engine(Provider::ollama).failure = std::make_exception_ptr(refused);
    engine(Provider::ollama).tokens = {"partial"};

    // Streaming fails after a partial token, one-shot before any result, and both must bring the
    // same error through the channel.
    for (const bool streaming : {true, false}) {
        const Outcome outcome = perform({std::nullopt, "Text", streaming, std::nullopt, false}, local());
        ASSERT_TRUE(outcome.failure);
        const Karvex::Error error = errorOf(outcome.failure);
        EXPECT_EQ(error.kind(), Karvex::Error::Case::auth);
        EXPECT_EQ(error.message(), "Unauthorized/Forbidden");
        EXPECT_EQ(error.status(), 401);
    }
    try {
        performNonStreaming({std::nullopt, "Text", true, std::nullopt, false}, local());
        ADD_FAILURE() << "the engine's failure was lost";
    } catch (const Karvex::Error& error) {
        EXPECT_EQ(error.status(), 401);
    }
}

TEST_F(ClientTest, AProviderWithoutAnEngineIsRefused)
{
    // client() sets up no engine for this provider.
    const Karvex::Config config{Provider::groq, "llama-3.3-70b-versatile", std::nullopt};
    const Outcome outcome = perform({std::nullopt, "Text", true, std::nullopt, false}, config);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(errorOf(outcome.failure).message(), "Provider not registered");
    EXPECT_EQ(errorOf(outcome.failure).kind(), Karvex::Error::Case::unknown);
    try {
        performNonStreaming({std::nullopt, "Text", false, std::nullopt, false}, config);
        ADD_FAILURE() << "no engine answered";
    } catch (const Karvex::Error& error) {
        EXPECT_EQ(error.message(), "Provider not registered");
    }
}

// ---- cancellation ----

TEST_F(ClientTest, CancellingAfterTheFirstTokenStopsTheEngine)
{
    RecordingEngine& ollama = engine(Provider::ollama);
    ollama.tokens = {"first", "second"};
    ollama.holdUntilStopped = true;
    // Called on the client directly, because the fixture's perform reads to the end and this
    // stream is held open.
    Core::Channel<Event> events = client()->perform({std::nullopt, "Text", true, std::nullopt, false}, local());
    EXPECT_EQ(events.next(), Event::makeToken("first"));
    events.cancel();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ollama.stopped.load(); }));
    // Cancelling is an ordinary end for the reader: no further event and no exception.
    EXPECT_NO_THROW(EXPECT_FALSE(events.next()));
}

TEST_F(ClientTest, DestroyingTheReceiverStopsTheEngine)
{
    RecordingEngine& ollama = engine(Provider::ollama);
    ollama.tokens = {"first"};
    ollama.holdUntilStopped = true;
    auto receiver = std::make_unique<QObject>();
    QStringList received;
    bool failed = false;
    Core::Channel<Event> events = client()->perform({std::nullopt, "Text", true, std::nullopt, false}, local());
    events.onReceive(
        receiver.get(), [&](const Event& event) { received.append(event.token); },
        [&](std::exception_ptr error) { failed = bool(error); });
    // Waits for a token first, so the stream is known to be running when the receiver goes.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !received.isEmpty(); }));
    // Nothing calls cancel here and the channel object is still alive, so the loss of the receiver
    // alone must stop the engine.
    receiver.reset();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ollama.stopped.load(); }));
    // Set only by a real error, so ending this way must not look like a failure.
    EXPECT_FALSE(failed);
}

TEST_F(ClientTest, AStoppedOneShotCallDropsItsLateAnswer)
{
    RecordingEngine& ollama = engine(Provider::ollama);
    ollama.holdUntilStopped = true;
    ollama.final = Karvex::Result{"late", std::nullopt};
    std::stop_source stop;
    auto client = this->client();
    // The call blocks until it is stopped, so it runs on a thread of its own.
    auto call = std::async(std::launch::async, [&] {
        return client->performNonStreaming(
            {std::nullopt, "Text", false, std::nullopt, false}, local(), stop.get_token());
    });
    // Makes sure the stop meets a call already inside the engine and not one that has yet to
    // begin.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !ollama.calls().empty(); }));
    stop.request_stop();
    // The engine still returns "late" after the stop; the caller must get the cancellation in its
    // place.
    EXPECT_THROW(call.get(), Core::CancelledError);
}

TEST_F(ClientTest, TheSharedClientHasNoEngineUntilOneIsPutInPlace)
{
    try {
        // The same configuration works with the fixture's own client, so the refusal comes from
        // the shared one having no engine.
        Karvex::Client::shared()->performNonStreaming({std::nullopt, "Text", false, std::nullopt, false}, local());
        ADD_FAILURE() << "an engine answered";
    } catch (const Karvex::Error& error) {
        EXPECT_EQ(error.message(), "Provider not registered");
    }
}

} // namespace
