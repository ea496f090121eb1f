/*
 * Runs Karvex's model lists against a loopback HTTP server, from raw JSON up to the cached
 * registry. Three layers build on each other: wire records are decoded from byte strings alone,
 * the fetchers turn one HTTP answer into a filtered list of models, and the registry chooses
 * between a built-in list, a kept list and a fetch. Tests set routes and keys before the call,
 * then count the server's requests to tell a kept answer from a fetched one. Calls that may fetch
 * run inside offMain, which hands results and exceptions back to the test.
 */
#include "ModelListFixture.h"
#include "NetworkAdapters.h"
#include "NetworkModels.h"

#include "Karvex/Error.h"
#include "Karvex/ModelsRegistry.h"

#include "Brelin/HttpExchange.h"
#include "TestSupport/LogCapture.h"

#include <functional>
#include <limits>

using namespace std::chrono_literals;
using namespace Karvex::NetworkModels;
using Karvex::Model;
using Karvex::Provider;

namespace {

// ---- wire records ----

struct RecordCase {
    const char* name;
    std::function<void(const QByteArray&)> decode;
    QByteArray body;
    bool decodes;
};

// Hides the list type behind one signature, so rows for different providers fit in a single table.
// The decoded list is dropped: what counts is whether decode returns or throws.
template <typename List> std::function<void(const QByteArray&)> decoder()
{
    return [](const QByteArray& body) { List::decode(body); };
}

// The rows fix which keys each provider may leave out. OpenAI needs created where Groq and Mistral
// do not, and the outer object key is required by OpenAI, Groq, Mistral and the local lists but
// not by xAI or OpenRouter. An integer is judged by value, not spelling: created may be 2.0, while
// 1.5, "1" and 1e30, which exceeds 64 bits, are refused. An optional key may be missing, and
// pricing may be null, but a present value of the wrong type, such as type 7, still fails. One bad
// entry fails the whole list.
const RecordCase recordCases[] = {
    {"OpenAIComplete", decoder<OpenAIModelList>(),
        R"({"object":"list","data":[{"id":"gpt-4o","object":"model","created":1715367049}]})", true},
    {"OpenAIWithoutObject", decoder<OpenAIModelList>(), R"({"data":[{"id":"gpt-4o","object":"model","created":1}]})",
        false},
    {"OpenAIWithoutCreated", decoder<OpenAIModelList>(),
        R"({"object":"list","data":[{"id":"gpt-4o","object":"model"}]})", false},
    {"OpenAICreatedFractional", decoder<OpenAIModelList>(),
        R"({"object":"list","data":[{"id":"gpt-4o","object":"model","created":1.5}]})", false},
    {"OpenAICreatedAsString", decoder<OpenAIModelList>(),
        R"({"object":"list","data":[{"id":"gpt-4o","object":"model","created":"1"}]})", false},
    {"OpenAICreatedBeyond64Bits", decoder<OpenAIModelList>(),
        R"({"object":"list","data":[{"id":"gpt-4o","object":"model","created":1e30}]})", false},
    {"OpenAICreatedWholeWithPoint", decoder<OpenAIModelList>(),
        R"({"object":"list","data":[{"id":"gpt-4o","object":"model","created":2.0}]})", true},
    {"OpenAIOneBadEntryFailsAll", decoder<OpenAIModelList>(),
        R"({"object":"list","data":[{"id":"a","object":"model","created":1},{"id":"b","object":"model"}]})", false},
    {"GroqWithoutCreatedOrOwner", decoder<GroqModelList>(), R"({"object":"list","data":[{"id":"x","object":"model"}]})",
        true},
    {"GroqWithoutObject", decoder<GroqModelList>(), R"({"data":[]})", false},
    {"MistralWithoutCreatedOrOwner", decoder<MistralModelList>(),
        R"({"object":"list","data":[{"id":"x","object":"model"}]})", true},
    {"MistralWithoutObject", decoder<MistralModelList>(), R"({"data":[]})", false},
    {"xAIOnlyData", decoder<xAIModelList>(), R"({"data":[{"id":"grok-4","object":"model"}]})", true},
    {"OpenRouterOnlyData", decoder<OpenRouterModelList>(), R"({"data":[{"id":"a/b"}]})", true},
    {"AnthropicComplete", decoder<AnthropicModelList>(),
        R"({"data":[{"id":"claude-3","display_name":"C","created_at":"2024","type":"model"}],"has_more":false})", true},
    {"AnthropicWithoutHasMore", decoder<AnthropicModelList>(),
        R"({"data":[{"id":"claude-3","display_name":"C","created_at":"2024","type":"model"}]})", false},
    {"AnthropicEntryWithoutType", decoder<AnthropicModelList>(),
        R"({"data":[{"id":"claude-3","display_name":"C","created_at":"2024"}],"has_more":false})", false},
    {"AnthropicRequiredNull", decoder<AnthropicModelList>(),
        R"({"data":[{"id":"claude-3","display_name":null,"created_at":"2024","type":"model"}],"has_more":false})",
        false},
    {"GeminiWithoutDisplayName", decoder<GeminiModelList>(), R"({"models":[{"name":"models/gemini-x"}]})", false},
    {"GeminiOptionalsMissing", decoder<GeminiModelList>(),
        R"({"models":[{"name":"models/gemini-x","displayName":"G"}]})", true},
    {"OpenRouterPricingNull", decoder<OpenRouterModelList>(), R"({"data":[{"id":"a/b","pricing":null}]})", true},
    {"OpenRouterPriceAsNumber", decoder<OpenRouterModelList>(),
        R"({"data":[{"id":"a/b","pricing":{"prompt":0.5,"completion":"1"}}]})", false},
    {"LocalOnlyId", decoder<LocalModelList>(), R"({"object":"list","data":[{"id":"llama3"}]})", true},
    {"LocalWithoutObject", decoder<LocalModelList>(), R"({"data":[{"id":"llama3"}]})", false},
    {"LocalWindowFractional", decoder<LocalModelList>(),
        R"({"object":"list","data":[{"id":"llama3","max_context_length":4096.5}]})", false},
    {"LocalOptionalOfWrongType", decoder<LocalModelList>(), R"({"object":"list","data":[{"id":"llama3","type":7}]})",
        false},
    {"ExtraKeysAtBothLevels", decoder<LocalModelList>(),
        R"({"object":"list","next":3,"data":[{"id":"llama3","loaded":true,"object":"model"}]})", true},
    {"DataNull", decoder<LocalModelList>(), R"({"object":"list","data":null})", false},
    {"EntryNotAnObject", decoder<LocalModelList>(), R"({"object":"list","data":["llama3"]})", false},
    {"NotJson", decoder<LocalModelList>(), "<html>gateway</html>", false},
    {"TopLevelArray", decoder<xAIModelList>(), R"([{"id":"grok-4","object":"model"}])", false},
};

class WireRecords : public ::testing::TestWithParam<RecordCase> { };

// A refused body must throw DecodingError; an exception of an unrelated type fails the row as
// well.
TEST_P(WireRecords, DecodeStrictlyAndWhole)
{
    const RecordCase& c = GetParam();
    if (c.decodes)
        EXPECT_NO_THROW(c.decode(c.body));
    else
        EXPECT_THROW(c.decode(c.body), DecodingError);
}

INSTANTIATE_TEST_SUITE_P(Answers, WireRecords, ::testing::ValuesIn(recordCases),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(WireRecordValues, AbsentFieldsStayAbsentAndPresentOnesAreRead)
{
    const LocalModelList local = LocalModelList::decode(R"({"object":"list","data":[{"id":"llama3"}]})");
    ASSERT_EQ(local.data.size(), 1);
    EXPECT_EQ(local.data[0].id, "llama3");
    EXPECT_FALSE(local.data[0].type || local.data[0].object || local.data[0].maxContextLength);

    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Reading the number through a
    // double would give 9007199254740992 and fail the check.
    const OpenRouterModelList router = OpenRouterModelList::decode(
        R"({"data":[{"id":"a/b","name":"AB","context_length":9007199254740993,"pricing":{"prompt":"0.1"}}]})");
    ASSERT_EQ(router.data.size(), 1);
    EXPECT_EQ(router.data[0].contextLength, 9007199254740993LL) << "a 64-bit integer is read exactly";
    ASSERT_TRUE(router.data[0].pricing);
    EXPECT_EQ(router.data[0].pricing->prompt, "0.1");
    // pricing is there but has just one of its keys: the missing price stays empty and does not
    // fail the record.
    EXPECT_FALSE(router.data[0].pricing->completion);
}

// ---- fetchers ----

struct FetchCase {
    const char* name;
    Provider provider;
    // Named in the failure of a refused list.
    const char* providerName;
    // What the server saw.
    QByteArray target;
    // Header lines in the order they are sent, ahead of Content-Type. Empty for the local
    // providers.
    QList<QByteArray> authentication;
    QByteArray body;
    QList<Model> expected;
};

// Builds one expected model. Left out, name and window mean that the fetched model must have none,
// not that they go unchecked.
Model model(Provider provider, const char* id, std::optional<QString> name = std::nullopt,
    std::optional<int> window = std::nullopt)
{
    return Model{QString::fromUtf8(id), provider, std::move(name), window};
}

// GoogleTest finds this through the argument's namespace and prints a failing row by its name
// instead of its raw bytes.
void PrintTo(const FetchCase& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << c.name;
}

// Must stand above fetchCases: both are initialised at run time in order of definition, and the
// table copies this value.
const QByteArray bearer = QByteArray("Authorization: Bearer ") + ModelListTest::key;

// The rows pin down filtering and conversion. Gemini's models/gemini-2.5-pro loses its prefix.
// xAI's answer states no window, so both models get 128000. Local models are named by their id.
// For Ollama a max_context_length of 0 becomes no window, and 9000000000 is cut to the largest
// int. Filters differ by provider: codestral-EMBED stays for Mistral, nomic-EMBED-text goes for
// Ollama, and x/embed-tiny stays for OpenRouter. LM Studio drops chatty by its type and
// Text-EmBedding-3, which has no type, by its id.
const FetchCase fetchCases[] = {
    {"OpenAI", Provider::openAI, "OpenAI", "/v1/models", {bearer},
        R"({"object":"list","data":[{"id":"gpt-4o","object":"model","created":1},)"
        R"({"id":"ft:gpt-4o:acme","object":"model","created":2},{"id":"dall-e-3","object":"model","created":3}]})",
        {model(Provider::openAI, "gpt-4o")}},
    {"Anthropic", Provider::anthropic, "Anthropic", "/v1/models?limit=1000",
        {QByteArray("x-api-key: ") + ModelListTest::key, "anthropic-version: 2023-06-01"},
        R"({"data":[{"id":"claude-3-5-haiku-20241022","display_name":"Claude Haiku 3.5","created_at":"x","type":"model"},)"
        R"({"id":"claude-opus-4-6","display_name":"Claude Opus 4.6","created_at":"x","type":"model"},)"
        R"({"id":"claudette","display_name":"No","created_at":"x","type":"model"}],"has_more":true})",
        {model(Provider::anthropic, "claude-3-5-haiku-20241022", "Claude Haiku 3.5"),
            model(Provider::anthropic, "claude-opus-4-6", "Claude Opus 4.6")}},
    {"Gemini", Provider::google, "Gemini", "/v1beta/models?pageSize=1000",
        {QByteArray("x-goog-api-key: ") + ModelListTest::key},
        R"({"models":[{"name":"models/gemini-2.5-pro","displayName":"Gemini 2.5 Pro","inputTokenLimit":1048576,)"
        R"("outputTokenLimit":65536},{"name":"models/embedding-001","displayName":"E","inputTokenLimit":2048},)"
        R"({"name":"models/gemini-exp","displayName":"Exp"}]})",
        {model(Provider::google, "gemini-2.5-pro", "Gemini 2.5 Pro", 1048576),
            model(Provider::google, "gemini-exp", "Exp")}},
    {"Groq", Provider::groq, "Groq", "/openai/v1/models", {bearer},
        R"({"object":"list","data":[{"id":"whisper-large-v3","object":"model","context_window":448},)"
        R"({"id":"distil-whisper-large-v3-en","object":"model"},)"
        R"({"id":"llama-3.1-8b-instant","object":"model","context_window":131072}]})",
        {model(Provider::groq, "llama-3.1-8b-instant", std::nullopt, 131072)}},
    {"Mistral", Provider::mistral, "Mistral", "/v1/models", {bearer},
        R"({"object":"list","data":[{"id":"mistral-embed","object":"model"},)"
        R"({"id":"mistral-moderation-latest","object":"model"},)"
        R"({"id":"codestral-EMBED","object":"model","max_context_length":256000}]})",
        {model(Provider::mistral, "codestral-EMBED", std::nullopt, 256000)}},
    {"xAI", Provider::xAI, "xAI", "/v1/models", {bearer},
        R"({"data":[{"id":"grok-4","object":"model"},{"id":"grok-2-image","object":"model","created":5}]})",
        {model(Provider::xAI, "grok-4", std::nullopt, 128000),
            model(Provider::xAI, "grok-2-image", std::nullopt, 128000)}},
    {"OpenRouter", Provider::openRouter, "OpenRouter", "/api/v1/models", {bearer},
        R"({"data":[{"id":"meta/llama","name":"Llama","context_length":8192},{"id":"x/embed-tiny"}]})",
        {model(Provider::openRouter, "meta/llama", "Llama", 8192), model(Provider::openRouter, "x/embed-tiny")}},
    {"LMStudio", Provider::lmStudio, "LM Studio", "/v1/models", {},
        R"({"object":"list","data":[{"id":"qwen","type":"llm","max_context_length":32768},{"id":"pixtral","type":"vlm"},)"
        R"({"id":"chatty","type":"embeddings"},{"id":"Text-EmBedding-3"},{"id":"phi-4"}]})",
        {model(Provider::lmStudio, "qwen", "qwen", 32768), model(Provider::lmStudio, "pixtral", "pixtral"),
            model(Provider::lmStudio, "phi-4", "phi-4")}},
    {"Ollama", Provider::ollama, "Ollama", "/v1/models", {},
        R"({"object":"list","data":[{"id":"llama3.2:3b","object":"model"},{"id":"nomic-EMBED-text"},)"
        R"({"id":"odd","max_context_length":0},{"id":"huge","max_context_length":9000000000}]})",
        {model(Provider::ollama, "llama3.2:3b", "llama3.2:3b"), model(Provider::ollama, "odd", "odd"),
            model(Provider::ollama, "huge", "huge", std::numeric_limits<int>::max())}},
    {"DockerModelRunner", Provider::dockerModelRunner, "Docker Model Runner", "/engines/v1/models", {},
        R"({"object":"list","data":[{"id":"ai/smollm2"},{"id":"ai/mxbai-embed-large"}]})",
        {model(Provider::dockerModelRunner, "ai/smollm2", "ai/smollm2")}},
    {"LocalAI", Provider::localAI, "LocalAI", "/v1/models", {},
        R"({"object":"list","data":[{"id":"WhisperX"},{"id":"gpttsmall"},{"id":"stablediffusion-v1"},)"
        R"({"id":"bge-embedding"},{"id":"llama-3"}]})",
        {model(Provider::localAI, "llama-3", "llama-3")}},
};

// WithParamInterface adds the parameter to a class that is already a GoogleTest fixture;
// TestWithParam would bring in a second Test base.
class Fetchers : public ModelListTest, public ::testing::WithParamInterface<FetchCase> {
protected:
    // Takes the environment before entering offMain. The key is passed for local providers too,
    // although their rows expect no authentication line. An exception thrown by the fetch comes
    // out of this call, which the refusal tests below depend on.
    QList<Model> fetch(const FetchCase& c, const std::optional<QUrl>& baseURL)
    {
        const Karvex::Environment env = environment();
        return offMain([&] {
            return Karvex::NetworkAdapters::fetchAvailableModels(env, c.provider, QString::fromLatin1(key), baseURL);
        });
    }
    std::optional<QUrl> localBase(const FetchCase& c) const
    {
        return Karvex::isLocal(c.provider) ? std::optional<QUrl>(base()) : std::nullopt;
    }
};

TEST_P(Fetchers, AskTheProviderAndKeepTheRelevantModels)
{
    const FetchCase& c = GetParam();
    // The route is set by path alone, so the query is cut off: /v1/models?limit=1000 is routed as
    // /v1/models. The full target is compared below.
    m_server.route(QString::fromLatin1(c.target).section(QLatin1Char('?'), 0, 0), {200, "OK", c.body});

    EXPECT_EQ(fetch(c, localBase(c)), c.expected);

    // One request even where the answer announces more: the Anthropic row has has_more true and no
    // second page is asked for.
    ASSERT_EQ(m_server.requests().size(), 1);
    const LoopbackHttpServer::Capture& request = m_server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, c.target);
    QList<QByteArray> expectedHeaders = c.authentication;
    expectedHeaders.append("Content-Type: application/json");
    QList<QByteArray> sent = request.headerLines();
    sent.removeIf([](const QByteArray& line) { return line.startsWith("Host: "); });
    // Compares just the leading lines, in order; headers that follow them are left open.
    EXPECT_EQ(sent.mid(0, expectedHeaders.size()), expectedHeaders);
}

// The body is the one that succeeds with 200, so the status alone causes the refusal. Even 201 and
// 204, which are successes in HTTP, are not taken as a list.
TEST_P(Fetchers, RefuseEveryStatusButTwoHundredWithTheProvidersMessage)
{
    const FetchCase& c = GetParam();
    for (const int status : {201, 204, 401}) {
        m_server.answerNext({status, "Refused", c.body});
        try {
            fetch(c, localBase(c));
            ADD_FAILURE() << "status " << status << " was taken as a list";
        } catch (const Karvex::Error& error) {
            EXPECT_EQ(error.kind(), Karvex::Error::Case::transport);
            EXPECT_EQ(error.status(), status);
            EXPECT_EQ(error.message(), QStringLiteral("Failed to fetch %1 models").arg(c.providerName));
        }
    }
}

// One body serves for all providers: the data entry has no id, for those that read data, and the
// models entry has no name, for Gemini. The outer object key is present, so a list that requires
// it is not refused for lacking that.
TEST_P(Fetchers, FailOnAnAnswerThatIsNotTheList)
{
    const FetchCase& c = GetParam();
    m_server.answerNext({200, "OK", R"({"object":"list","data":[{"object":"model"}],"models":[{}]})"});
    EXPECT_THROW(fetch(c, localBase(c)), DecodingError);
}

INSTANTIATE_TEST_SUITE_P(EveryProvider, Fetchers, ::testing::ValuesIn(fetchCases),
    [](const ::testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

// The rule the rows show: drop a trailing slash, then one trailing v1 segment, then append the
// relative path. So the base path /v1/v1 with v1/models is cut to /v1 and ends as /v1/v1/models.
// With engines/v1/models the base path /api/v1 loses its v1 too, although the relative path does
// not begin with it.
TEST_F(ModelListTest, LocalAddressesTakeThePathBelowTheBase)
{
    const struct {
        const char* base;
        const char* relative;
        const char* expected;
    } cases[] = {
        {"http://h:1234", "v1/models", "http://h:1234/v1/models"},
        {"http://h:1234/", "v1/models", "http://h:1234/v1/models"},
        {"http://h/v1", "v1/models", "http://h/v1/models"},
        {"http://h/v1/", "v1/models", "http://h/v1/models"},
        {"http://h/api", "v1/models", "http://h/api/v1/models"},
        {"http://h/api/v1", "engines/v1/models", "http://h/api/engines/v1/models"},
        {"http://h/v1/v1", "v1/models", "http://h/v1/v1/models"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Karvex::NetworkAdapters::localAddress(QUrl(c.base), c.relative).toString(), c.expected) << c.base;
    }
}

TEST_F(ModelListTest, ABaseEndingInVersionOneIsAskedOnce)
{
    m_server.route("/v1/models", {200, "OK", answerList(R"({"id":"llama3"})")});
    const Karvex::Environment env = environment();
    const QList<Model> models = offMain(
        [&] { return Karvex::NetworkAdapters::fetchAvailableModels(env, Provider::ollama, {}, base("/v1")); });
    EXPECT_EQ(models.size(), 1);
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests().first().target, "/v1/models");
}

TEST_F(ModelListTest, ASilentLocalServerFailsWithinItsTimeOut)
{
    m_server.route("/v1/models", {200, "OK", answerList({}), true, -1, false, {}, 30s});
    Karvex::Environment env = environment();
    // Changes the test's own copy of the environment. 300 ms keeps the test short beside the 30 s
    // given to the route.
    env.localTimeout = 300ms;
    // A time-out surfaces as the HTTP layer's own Failure, where a refused status gives a
    // Karvex::Error.
    EXPECT_THROW(
        offMain([&] { return Karvex::NetworkAdapters::fetchAvailableModels(env, Provider::lmStudio, {}, base()); }),
        Brelin::HttpExchange::Failure);
}

// ---- registry ----

class Registry : public ModelListTest {
protected:
    // Made on first use and then kept, because the lists it has fetched must survive from one call
    // to the next within a test. There is no lock, so calls have to follow one another.
    Karvex::ModelsRegistry& registry()
    {
        if (!m_registry)
            m_registry = std::make_unique<Karvex::ModelsRegistry>(environment());
        return *m_registry;
    }
    QList<Model> known(Provider provider, const std::optional<QUrl>& baseURL = std::nullopt)
    {
        return offMain([&] { return registry().knownModels(provider, baseURL); });
    }

    std::unique_ptr<Karvex::ModelsRegistry> m_registry;
};

// A key and a base address are both supplied, so the lack of a request comes from the built-in
// list and not from missing settings.
TEST_F(Registry, BuiltInListsAnswerWithoutARequest)
{
    storeKey(Provider::openAI);
    const QList<Model> models = known(Provider::openAI, base());
    QStringList ids;
    for (const Model& m : models)
        ids.append(m.id);
    EXPECT_EQ(ids,
        QStringList({"gpt-5.2", "gpt-5.2-pro", "gpt-5.1", "gpt-5", "gpt-5-pro", "gpt-5-mini", "gpt-5-nano", "gpt-4.1",
            "gpt-4.1-mini", "o3", "o4-mini", "gpt-4o"}));
    EXPECT_EQ(models.first().displayName, QStringLiteral("GPT\u20115.2"));
    EXPECT_EQ(models.first().contextWindow, 400000);
    EXPECT_EQ(known(Provider::mlx).size(), 1);
    EXPECT_EQ(m_server.requestCount(), 0);
}

// A day is 86400 seconds: at 86399 the kept list still answers, and one second later it counts as
// expired.
TEST_F(Registry, AFetchedCloudListIsKeptForADayExactly)
{
    TestSupport::LogCapture log("Karvex.Registry");
    // This empty answer is not kept: once the key is stored, the same call fetches.
    EXPECT_TRUE(known(Provider::openRouter).isEmpty()) << "no key, no list";
    EXPECT_EQ(m_server.requestCount(), 0);

    storeKey(Provider::openRouter);
    m_server.route("/api/v1/models", {200, "OK", R"({"data":[{"id":"meta/llama","name":"Llama"}]})"});
    const QList<Model> expected{model(Provider::openRouter, "meta/llama", "Llama")};
    EXPECT_EQ(known(Provider::openRouter), expected);
    advanceClock(86399);
    EXPECT_EQ(known(Provider::openRouter), expected);
    EXPECT_EQ(known(Provider::openRouter, base()), expected) << "a cloud list ignores a base address";
    EXPECT_EQ(m_server.requestCount(), 1);

    advanceClock(1);
    // The failing route shows two things: the expired list is asked for again, and the failure
    // gives an empty list rather than an exception.
    m_server.route("/api/v1/models", {500, "Internal Server Error", {}});
    EXPECT_TRUE(known(Provider::openRouter).isEmpty()) << "a stale list is not served";
    EXPECT_EQ(m_server.requestCount(), 2);
    EXPECT_EQ(log.messages(), QStringList({"Loading models list error: Failed to fetch OpenRouter models"}));
    // Looks for a slice of the key, so a partly masked key in the log would be noticed too.
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains(QLatin1String(key).mid(3, 8)));
    const QByteArray sent = m_server.requests().first().header("Authorization");
    EXPECT_EQ(sent, QByteArray("Bearer ") + key);
}

// The registry must tell an empty kept list from no list at all; otherwise the second call would
// ask again and raise the count to 2.
TEST_F(Registry, AnEmptyFetchedListIsKeptToo)
{
    storeKey(Provider::xAI, QString());
    m_server.route("/v1/models", {200, "OK", R"({"data":[]})"});
    EXPECT_TRUE(known(Provider::xAI).isEmpty());
    EXPECT_TRUE(known(Provider::xAI).isEmpty());
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(m_server.requests().first().header("Authorization"), "Bearer") << "an empty key is still sent";
}

TEST_F(Registry, ALocalServersListIsKeptUntilTheUserAsksAgain)
{
    EXPECT_TRUE(known(Provider::ollama).isEmpty());
    EXPECT_EQ(m_server.requestCount(), 0);
    m_server.route("/v1/models", {500, "Internal Server Error", {}});
    // Request 1 fails and leaves nothing behind, so the next call makes request 2. The call after
    // that is answered from what request 2 brought.
    EXPECT_TRUE(known(Provider::ollama, base()).isEmpty()) << "a failure is not kept";
    m_server.route("/v1/models", {200, "OK", answerList(R"({"id":"llama3"})")});
    EXPECT_EQ(known(Provider::ollama, base()).size(), 1);
    EXPECT_EQ(known(Provider::ollama, base()).size(), 1);
    EXPECT_EQ(m_server.requestCount(), 2) << "the second call is answered from the kept list";

    // Asked again on demand: the new list is what later calls see.
    m_server.route("/v1/models", {200, "OK", answerList(R"({"id":"llama3"},{"id":"qwen"})")});
    // serverModels asks the server although a list is kept, then replaces that list: this is
    // request 3, and the next knownModels sees both models without a fourth.
    EXPECT_EQ(offMain([&] { return registry().serverModels(Provider::ollama, base()); }).size(), 2);
    EXPECT_EQ(known(Provider::ollama, base()).size(), 2);
    EXPECT_EQ(m_server.requestCount(), 3);
}

TEST_F(Registry, HuggingFaceListsNothing)
{
    // The key is stored so that the empty list cannot be put down to a missing one.
    storeKey(Provider::huggingFace);
    EXPECT_TRUE(known(Provider::huggingFace).isEmpty());
    EXPECT_EQ(m_server.requestCount(), 0);
}

// listedModel goes to the server even for OpenAI, whose known models are built in. The second
// lookup, for o10, finds nothing in the kept list and gives no value without a new request.
TEST_F(Registry, TheWholeListNamesModelsTheFilterLeavesOut)
{
    storeKey(Provider::openAI);
    m_server.route("/v1/models", {200, "OK", answerList(R"({"id":"o9-preview","object":"model","created":1})")});
    const auto listed = offMain([&] { return registry().listedModel(Provider::openAI, "o9-preview"); });
    EXPECT_EQ(listed, model(Provider::openAI, "o9-preview"));
    EXPECT_FALSE(offMain([&] { return registry().listedModel(Provider::openAI, "o10"); }));
    EXPECT_EQ(m_server.requestCount(), 1) << "the whole list is kept a day as well";
}

TEST_F(Registry, CapabilitiesAndDisplayNames)
{
    Karvex::ModelsRegistry& r = registry();
    const Karvex::Capabilities opus
        = r.capabilities(Karvex::ModelsRegistry::builtInModels(Provider::anthropic).first());
    // The expected Capabilities are filled by position, so a change in the order of its fields
    // changes what these values mean.
    EXPECT_EQ(opus, (Karvex::Capabilities{true, false, true, Karvex::StreamStyle::sse, 200000}));
    const Karvex::Capabilities mlx = r.capabilities(Karvex::ModelsRegistry::builtInModels(Provider::mlx).first());
    EXPECT_EQ(mlx, (Karvex::Capabilities{false, false, false, Karvex::StreamStyle::inprocess, std::nullopt}));
    // An id outside the built-in list still gets the instructions field for OpenAI.
    EXPECT_EQ(r.capabilities(model(Provider::openAI, "custom")).supportsInstructionsField, true);

    EXPECT_EQ(Karvex::ModelsRegistry::cachedDisplayName(Provider::openAI, "o3"), "o3 (Reasoning)");
    EXPECT_FALSE(Karvex::ModelsRegistry::cachedDisplayName(Provider::openAI, "O3"));
    storeKey(Provider::openRouter);
    m_server.route("/api/v1/models", {200, "OK", R"({"data":[{"id":"meta/llama","name":"Llama"}]})"});
    EXPECT_EQ(known(Provider::openRouter).size(), 1);
    // The fetch has succeeded by now, so this shows that cachedDisplayName, a static function,
    // does not see lists held by a registry.
    EXPECT_FALSE(Karvex::ModelsRegistry::cachedDisplayName(Provider::openRouter, "meta/llama"));
}

} // namespace
