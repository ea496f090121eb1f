#include "ModelsPageFixture.h"

#include "Karvex/Error.h"
#include "Karvex/KeyCheck.h"

#include <gtest/gtest.h>

#include <future>

using Karvex::Provider;
using Summarization::ModelConfiguration;

namespace {

// A port nothing listens on: the connection is refused at once.
const QString downServer = QStringLiteral("http://127.0.0.1:1");

using DialogStateTest = ModelsPageFixture;

// Runs `work` on a thread of its own while the loopback server answers here.
template <typename Work> auto offMain(Work work)
{
    auto result = std::async(std::launch::async, work);
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return result.get();
}

TEST_F(DialogStateTest, EachCloudProviderIsAskedAtItsOwnPathWithItsOwnKeyHeaders)
{
    struct Case {
        Provider provider;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    const QByteArray json = "application/json";
    const QList<Case> cases{
        {Provider::openAI, "/v1/models", {{"Authorization", "Bearer k1"}, {"Content-Type", json}}},
        {Provider::anthropic, "/v1/models",
            {{"x-api-key", "k1"}, {"anthropic-version", "2023-06-01"}, {"Content-Type", json}}},
        {Provider::google, "/v1beta/models", {{"x-goog-api-key", "k1"}, {"Content-Type", json}}},
        {Provider::groq, "/openai/v1/models", {{"Authorization", "Bearer k1"}, {"Content-Type", json}}},
        {Provider::mistral, "/v1/models", {{"Authorization", "Bearer k1"}, {"Content-Type", json}}},
        {Provider::openRouter, "/api/v1/models", {{"Authorization", "Bearer k1"}, {"Content-Type", json}}},
        {Provider::huggingFace, "/api/whoami-v2", {{"Authorization", "Bearer k1"}, {"Content-Type", json}}},
        {Provider::xAI, "/v1/models", {{"Authorization", "Bearer k1"}, {"Content-Type", json}}},
    };
    const Karvex::Endpoints hosts = Karvex::Endpoints::allAt(QUrl("https://h.test:8443"));
    for (const Case& c : cases) {
        SCOPED_TRACE(Karvex::rawValue(c.provider).toStdString());
        const Karvex::KeyCheckRequest request = Karvex::buildCloudTestRequest(hosts, c.provider, "k1");
        EXPECT_EQ(request.url, QUrl("https://h.test:8443" + c.path));
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers, c.headers);
        EXPECT_EQ(Karvex::KeyCheckRequest::timeout, std::chrono::seconds(15));
    }
    for (const Provider local :
        {Provider::lmStudio, Provider::ollama, Provider::dockerModelRunner, Provider::localAI, Provider::mlx}) {
        try {
            Karvex::buildCloudTestRequest(hosts, local, "k1");
            ADD_FAILURE() << "no key check for " << Karvex::rawValue(local).toStdString();
        } catch (const Karvex::Error& error) {
            EXPECT_EQ(error.message(), "unsupported URL");
        }
    }
}

TEST_F(DialogStateTest, TheKeyTestShowsTheAnswerThenGoesBackToIdle)
{
    struct Case {
        int status;
        State::TestStatus shown;
        QString message;
    };
    const QList<Case> cases{
        {200, State::TestStatus::success, {}},
        {401, State::TestStatus::failed, "Authentication failed (401). Check your API key."},
        {403, State::TestStatus::failed, "Authentication failed (403). Check your API key."},
        {500, State::TestStatus::failed, "HTTP 500"},
        // A redirect is an answer of its own: the key never follows it.
        {302, State::TestStatus::failed, "HTTP 302"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        LoopbackHttpServer::Route answer;
        answer.status = c.status;
        answer.extraHeaders = "Location: " + server.url("/elsewhere").toUtf8() + "\r\n";
        server.answerNext(answer);
        const int before = server.requestCount();
        auto state = dialog(Type::cloud);
        state->setApiKey(" sk-test ");
        ASSERT_TRUE(state->canTest());
        state->test();
        EXPECT_EQ(state->cloudTestStatus(), State::TestStatus::testing);
        EXPECT_FALSE(state->canTest());
        settle(*state);
        EXPECT_EQ(state->cloudTestStatus(), c.shown);
        EXPECT_EQ(state->testMessage(), c.message);
        ASSERT_EQ(server.requestCount(), before + 1);
        EXPECT_EQ(server.requests().constLast().target, "/v1/models");
        EXPECT_EQ(server.requests().constLast().header("Authorization"), "Bearer sk-test");
        fireTimers();
        EXPECT_EQ(state->cloudTestStatus(), State::TestStatus::idle);
    }
}

TEST_F(DialogStateTest, ASecondTestVoidsTheFirstOnesReturnToIdle)
{
    auto state = dialog(Type::cloud);
    state->setApiKey("sk-test");
    state->test();
    settle(*state);
    ASSERT_EQ(timers.size(), 1);
    LoopbackHttpServer::Route refused;
    refused.status = 401;
    server.answerNext(refused);
    state->test();
    settle(*state);
    ASSERT_EQ(timers.size(), 2);
    timers.takeFirst()();
    EXPECT_EQ(state->cloudTestStatus(), State::TestStatus::failed);
    timers.takeFirst()();
    EXPECT_EQ(state->cloudTestStatus(), State::TestStatus::idle);
}

TEST_F(DialogStateTest, ABlankKeyCanNeitherBeTestedNorSaved)
{
    auto state = dialog(Type::cloud);
    state->setApiKey(" \n\t ");
    EXPECT_FALSE(state->canTest());
    EXPECT_FALSE(state->canSave());
    state->test();
    EXPECT_EQ(state->cloudTestStatus(), State::TestStatus::idle);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(DialogStateTest, TheServerTestListsTheModelsOrSaysWhyNot)
{
    server.route("/v1/models", localList({"qwen", "llama"}));
    auto state = dialog(Type::local);
    state->setBaseURLString(server.url(QString()));
    state->test();
    settle(*state);
    EXPECT_EQ(state->connectionStatus(), State::ConnectionStatus::connected);
    ASSERT_EQ(state->availableModels().size(), 2);
    EXPECT_EQ(state->selectedModelId(), "qwen");

    state->setBaseURLString(downServer);
    EXPECT_EQ(state->connectionStatus(), State::ConnectionStatus::unknown);
    state->test();
    settle(*state);
    EXPECT_EQ(state->connectionStatus(), State::ConnectionStatus::failed);
    EXPECT_EQ(state->connectionMessage(), "Cannot reach LM Studio. Make sure the server is running at this address.");
    EXPECT_EQ(state->availableModels().size(), 2) << "the list offered before stays";

    const qint64 generation = state->testGeneration();
    state->setBaseURLString("ftp://x");
    state->test();
    EXPECT_EQ(state->connectionStatus(), State::ConnectionStatus::failed);
    EXPECT_EQ(state->connectionMessage(), "Invalid URL");
    EXPECT_EQ(state->testGeneration(), generation);
    EXPECT_FALSE(state->canSave());
}

// A server that misbehaves in one way, and the start of what the sheet says.
struct ServerFailure {
    const char* name;
    std::function<void(LoopbackHttpServer&)> misbehave;
    bool reachable;
    QString message;
};

class ServerTestFailureTest : public ModelsPageFixture, public testing::WithParamInterface<ServerFailure> {};

TEST_P(ServerTestFailureTest, TheSheetSaysWhyTheServerGaveNoList)
{
    const ServerFailure& c = GetParam();
    c.misbehave(server);
    // A short wait for a server that stopped answering, so the hang case
    // ends soon; the rest answer at once.
    Karvex::Environment environment = registry->environment();
    environment.localTimeout = std::chrono::milliseconds(300);
    registry = std::make_shared<Karvex::ModelsRegistry>(environment);

    auto state = dialog(Type::local);
    state->setBaseURLString(c.reachable ? server.url(QString()) : downServer);
    state->test();
    settle(*state);
    EXPECT_EQ(state->connectionStatus(), State::ConnectionStatus::failed);
    EXPECT_TRUE(state->connectionMessage().startsWith(c.message)) << state->connectionMessage().toStdString();
    EXPECT_TRUE(state->availableModels().isEmpty());
}

LoopbackHttpServer::Route answered(int status, QByteArray body)
{
    LoopbackHttpServer::Route route;
    route.status = status;
    route.reason = "Status";
    route.body = std::move(body);
    return route;
}

const ServerFailure serverFailures[] = {
    {"NoServer", [](LoopbackHttpServer&) {}, false,
        "Cannot reach LM Studio. Make sure the server is running at this address."},
    {"RefusedKey",
        [](LoopbackHttpServer& s) {
            s.route("/v1/models", answered(401, R"({"error":{"message":"Invalid API key provided"}})"));
        },
        true, "LM Studio answered HTTP 401: Invalid API key provided"},
    {"ServerError", [](LoopbackHttpServer& s) { s.route("/v1/models", answered(500, "model runner crashed")); }, true,
        "LM Studio answered HTTP 500: model runner crashed"},
    {"ServerErrorWithoutText", [](LoopbackHttpServer& s) { s.route("/v1/models", answered(500, {})); }, true,
        "LM Studio answered HTTP 500 without saying why"},
    {"Garbage", [](LoopbackHttpServer& s) { s.route("/v1/models", answered(200, "<html>hello</html>")); }, true,
        "LM Studio answered, but not with a list of models. Check that the address is the server's own."},
    {"NotAList", [](LoopbackHttpServer& s) { s.route("/v1/models", answered(200, R"({"data":"none"})")); }, true,
        "LM Studio answered, but not with a list of models. Check that the address is the server's own."},
    {"EmptyList", [](LoopbackHttpServer& s) { s.route("/v1/models", answered(200, R"({"object":"list","data":[]})")); },
        true, "LM Studio answered, but offers no models. Load or download a model in it, then test again."},
    {"Hang",
        [](LoopbackHttpServer& s) {
            LoopbackHttpServer::Route held;
            held.held = true;
            s.route("/v1/models", held);
        },
        true, "LM Studio stopped answering: nothing came for 0.3 s."},
};

INSTANTIATE_TEST_SUITE_P(Causes, ServerTestFailureTest, testing::ValuesIn(serverFailures),
    [](const testing::TestParamInfo<ServerFailure>& info) { return std::string(info.param.name); });

TEST_F(DialogStateTest, DoneIsEnabledOnlyWithAModelAndAKeyOrAnAddress)
{
    server.route("/v1/models", localList({"qwen"}));
    struct Case {
        const char* name;
        std::function<void(State&)> fill;
        bool canSave;
    };
    const QList<Case> cases{
        {"cloud key", [](State& s) { s.setApiKey("sk"); }, true},
        {"cloud blank key", [](State& s) { s.setApiKey("   "); }, false},
        {"cloud no model",
            [](State& s) {
                s.setApiKey("sk");
                settle(s);
                s.chooseModel(QString());
            },
            false},
        {"repository not typed", [](State& s) { s.chooseProvider(Provider::huggingFace); s.setApiKey("hf"); }, false},
        {"repository typed",
            [](State& s) {
                s.chooseProvider(Provider::huggingFace);
                s.setApiKey("hf");
                s.chooseModel("org/model");
            },
            true},
        {"local address",
            [this](State& s) {
                s.chooseType(Type::local);
                s.setBaseURLString(server.url(QString()));
                s.test();
            },
            true},
        {"local other scheme",
            [this](State& s) {
                s.chooseType(Type::local);
                s.setBaseURLString(server.url(QString()));
                s.test();
                settle(s);
                s.setBaseURLString("ftp://x");
            },
            false},
        {"local empty address",
            [this](State& s) {
                s.chooseType(Type::local);
                s.setBaseURLString(server.url(QString()));
                s.test();
                settle(s);
                s.setBaseURLString(QString());
            },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = dialog(std::nullopt, std::nullopt);
        c.fill(*state);
        settle(*state);
        EXPECT_EQ(state->canSave(), c.canSave);
    }
}

TEST_F(DialogStateTest, HuggingFaceTakesTheTypedRepositoryAsIdAndName)
{
    auto state = dialog(Type::cloud);
    state->chooseModel("gpt-4o");
    state->chooseProvider(Provider::huggingFace);
    settle(*state);
    EXPECT_TRUE(state->typesRepository());
    EXPECT_EQ(state->selectedModelId(), QString());
    state->useExampleRepository();
    EXPECT_EQ(state->selectedModelId(), "deepseek-ai/DeepSeek-V3.2");
    state->chooseModel("org/my-model");
    state->setApiKey("hf_key");
    settle(*state);
    EXPECT_EQ(state->selectedModelId(), "org/my-model");
    state->save();
    settle(*state);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().provider, Provider::huggingFace);
    EXPECT_EQ(saved.first().modelId, "org/my-model");
    EXPECT_EQ(saved.first().displayName, "org/my-model");
    EXPECT_EQ(saved.first().baseURL, std::nullopt);
}

TEST_F(DialogStateTest, AStoredKeyFillsTheNewCloudDialog)
{
    ASSERT_TRUE(keys->write("sk-stored", Provider::openAI));
    auto state = dialog(Type::cloud);
    EXPECT_EQ(state->selectedProvider(), Provider::openAI);
    EXPECT_EQ(state->apiKey(), "sk-stored");
    ASSERT_FALSE(state->availableModels().isEmpty());
    EXPECT_EQ(state->selectedModelId(), state->availableModels().first().id);
    EXPECT_TRUE(state->canSave());
    EXPECT_EQ(state->title(), "Cloud Intelligence Model");
    EXPECT_FALSE(state->hasTypeChoice());
}

TEST_F(DialogStateTest, ATypedKeyReachesTheKeyringOnlyThroughDone)
{
    ASSERT_TRUE(keys->write("sk-working", Provider::openAI));
    {
        auto state = dialog(Type::cloud);
        state->setApiKey("sk-typo");
        state->test();
        settle(*state);
        state->cancel();
    }
    EXPECT_EQ(keys->read(Provider::openAI), "sk-working");

    auto state = dialog(Type::cloud);
    bool dismissed = false;
    QObject::connect(state.get(), &State::dismissed, [&] { dismissed = true; });
    state->setApiKey("  sk-new \n");
    state->save();
    settle(*state);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(keys->read(Provider::openAI), "sk-new");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().provider, Provider::openAI);
    EXPECT_FALSE(saved.first().toJson().contains("apiKey"));
}

TEST_F(DialogStateTest, AKeyringThatRefusesTheKeyKeepsTheDialogOpen)
{
    secrets->refuse();
    auto state = dialog(Type::cloud);
    bool dismissed = false;
    QObject::connect(state.get(), &State::dismissed, [&] { dismissed = true; });
    state->setApiKey("sk-new");
    state->save();
    settle(*state);
    EXPECT_FALSE(dismissed);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(state->saveError(), "The key could not be stored: no keyring is available.");
    EXPECT_TRUE(state->canSave()) << "the user may try again";
}

TEST_F(DialogStateTest, PlainHttpToAnotherMachineIsPointedOut)
{
    const QList<std::pair<QString, bool>> cases{
        {"http://192.0.2.1:1234", true},
        {"HTTP://example.test", true},
        {"http://127.0.0.1:1234", false},
        {"http://localhost:11434", false},
        {"http://[::1]:8080", false},
        {"https://192.0.2.1:1234", false},
        {"ftp://192.0.2.1", false},
    };
    auto state = dialog(Type::local);
    for (const auto& [address, warns] : cases) {
        SCOPED_TRACE(address.toStdString());
        state->setBaseURLString(address);
        EXPECT_EQ(state->addressWarning(),
            warns ? QStringLiteral("The transcript will travel to this server unencrypted.") : QString());
    }
}

TEST_F(DialogStateTest, EditingALocalConfigurationKeepsItsModel)
{
    server.route("/v1/models", localList({"first", "second"}));
    for (const QString& address : {server.url(QString()), downServer}) {
        SCOPED_TRACE(address.toStdString());
        saved.clear();
        const ModelConfiguration existing
            = ModelConfiguration::make(Provider::lmStudio, "second", "Second model", QUrl(address));
        auto state = dialog(std::nullopt, existing);
        EXPECT_EQ(state->configurationType(), Type::local);
        EXPECT_TRUE(state->hasTypeChoice());
        EXPECT_EQ(state->baseURLString(), address);
        EXPECT_EQ(state->selectedModelId(), "second");
        const bool offered = std::any_of(state->availableModels().begin(), state->availableModels().end(),
            [](const Karvex::Model& m) { return m.id == "second"; });
        EXPECT_TRUE(offered);
        state->save();
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(saved.first().modelId, "second");
    }
}

TEST_F(DialogStateTest, ACloudEditKeepsAModelTheListLacksUntilTheProviderChanges)
{
    const ModelConfiguration existing = ModelConfiguration::make(Provider::openAI, "gpt-old", "Old");
    auto state = dialog(std::nullopt, existing);
    EXPECT_EQ(state->configurationType(), Type::cloud);
    EXPECT_EQ(state->selectedModelId(), "gpt-old");
    state->chooseProvider(Provider::anthropic);
    settle(*state);
    ASSERT_FALSE(state->availableModels().isEmpty());
    EXPECT_EQ(state->selectedModelId(), state->availableModels().first().id);

    state->chooseType(Type::local);
    EXPECT_EQ(state->title(), "Local Intelligence Model");
    EXPECT_EQ(state->baseURLString(), "http://localhost:1234");
}

TEST_F(DialogStateTest, ALateListOfTheOldProviderIsNeverSaved)
{
    ASSERT_TRUE(keys->write("xai-key", Provider::xAI));
    LoopbackHttpServer::Route slow;
    slow.body = R"({"object":"list","data":[{"id":"grok-late","object":"model"}]})";
    slow.delay = std::chrono::milliseconds(300);
    server.route("/v1/models", slow);
    auto state = dialog(Type::cloud);
    state->chooseProvider(Provider::xAI);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    state->chooseProvider(Provider::openAI);
    settle(*state);
    EXPECT_NE(state->selectedModelId(), "grok-late");
    state->setApiKey("sk");
    state->save();
    settle(*state);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().provider, Provider::openAI);
    EXPECT_NE(saved.first().modelId, "grok-late");
}

TEST_F(DialogStateTest, AnUnsavedKeyFetchesTheListButFillsNoCache)
{
    server.route("/v1/models", [] {
        LoopbackHttpServer::Route list;
        list.body = R"({"object":"list","data":[{"id":"grok-2","object":"model"}]})";
        return list;
    }());
    EXPECT_EQ(offMain([&] { return registry->knownModels(Provider::xAI, std::nullopt, {}, QStringLiteral("typed")); })
                  .size(),
        1);
    EXPECT_EQ(server.requests().constLast().header("Authorization"), "Bearer typed");
    EXPECT_TRUE(offMain([&] { return registry->knownModels(Provider::xAI); }).isEmpty())
        << "no stored key, and nothing cached";
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(DialogStateTest, AnOnDeviceConfigurationOpensInTheLocalForm)
{
    const ModelConfiguration existing
        = ModelConfiguration::make(Provider::mlx, "mlx-community/Qwen2.5-3B-Instruct", "Qwen");
    auto state = dialog(std::nullopt, existing);
    EXPECT_EQ(state->configurationType(), Type::local);
    EXPECT_EQ(state->selectedLocalProvider(), Provider::mlx);
    EXPECT_EQ(state->selectedModelId(), "mlx-community/Qwen2.5-3B-Instruct");
    EXPECT_FALSE(State::localProviders().contains(Provider::mlx));
    EXPECT_FALSE(State::cloudProviders().contains(Provider::mlx));
}

} // namespace
