// The built application asks a language model to punctuate a segment, as a
// user does: a local server configured and active in the settings (the
// loopback server standing in for it), a done job opened by its link, the
// segment's menu opened with the Menu key and "Improve punctuation" chosen
// by its accessible name; the answer reaches the job's record on disk.

#include "StoredJob.h"

#include "Store/Files/FilesJobStore.h"
#include "Store/Model/InputLangauge.h"
#include "Store/Model/InputVoiceModel.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/RealApplication.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The server's one-shot chat-completions answer, in its documented form.
const QByteArray answer = R"({"id":"chatcmpl-7","object":"chat.completion","created":1765000000,"model":"llama3",)"
                          R"("choices":[{"index":0,"message":{"role":"assistant","content":"Hello world, how are you?"},)"
                          R"("finish_reason":"stop"}],"usage":{"prompt_tokens":412,"completion_tokens":8,"total_tokens":420}})";

TEST(PunctuationRunTest, ImprovePunctuationAsksTheConfiguredServerAndKeepsItsAnswer)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";

    LoopbackHttpServer server;
    LoopbackHttpServer::Route chat;
    chat.body = answer;
    chat.extraHeaders = "Content-Type: application/json\r\n";
    server.route(QStringLiteral("/v1/chat/completions"), chat);
    LoopbackHttpServer::Route models;
    models.body = R"({"object":"list","data":[{"id":"llama3","object":"model","created":1,"owned_by":"library"}]})";
    server.route(QStringLiteral("/v1/models"), models);

    TestSupport::RealApplication app{QStringLiteral(ORVANTA_EXECUTABLE)};
    // One configuration of the local server, active, in its stored form.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QJsonObject configuration{{"id", id}, {"provider", "ollama"}, {"modelId", "llama3"},
        {"displayName", "Llama 3"}, {"baseURL", QStringLiteral("http://127.0.0.1:%1").arg(server.port())},
        {"dateCreated", 787000000.0}};
    ASSERT_TRUE(app.writeSettings(QJsonObject{{"summarization.configurations", QJsonArray{configuration}},
        {"summarization.active_configuration_id", id}}));

    // A done job whose first segment reads as speech recognition left it.
    const QString media = app.home() + "/talk.wav";
    ASSERT_TRUE(TestSupport::makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-ar", "44100"}, media));
    const QString jobs = app.home() + "/data/jobs";
    ASSERT_TRUE(QDir().mkpath(jobs));
    auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {QUrl::fromLocalFile(media)}, jobs,
        std::nullopt, Store::InputVoiceModel{QStringLiteral("tiny-ggml"), Sonari::VoiceLanguage::en},
        Store::InputLangauge{Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, QStringLiteral("Punctuation"));
    const QString jobId = store->id();
    const QString jobDir = store->directory();
    const auto job = await(store->job());
    ASSERT_EQ(job.originals().size(), 1);
    await(store->addSegment(0, 3500, QStringLiteral("hello world how are you"), job.originals().first()));
    await(store->addSegment(4000, 7500, QStringLiteral("and the rest stays"), job.originals().first()));
    await(store->finishTranscoding());
    await(store->finishTranscribing());
    await(store->flush());
    store.reset();

    QString error;
    ASSERT_TRUE(app.start({QStringLiteral("orvanta://open?id=") + jobId}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow(QStringLiteral("Punctuation \u2014 Orvanta"), 60s))
        << app.mappedWindowTitles().join(" | ").toStdString() << "\n"
        << app.output().toStdString();
    if (app.waitForWindow(QStringLiteral("Welcome \u2014 Orvanta"), 5s)) {
        ASSERT_TRUE(app.drive({"press|Done|push button", "gone|Welcome to Orvanta!"}, &error)) << error.toStdString();
    }
    ASSERT_TRUE(app.drive({"wait|hello world how are you|list item"}, &error)) << error.toStdString();

    // The segment takes the focus; the Menu key opens its menu.
    int exit = -1;
    app.xdotool({"search", "--name", "^Punctuation", "windowfocus", "--sync"}, &exit);
    ASSERT_EQ(exit, 0);
    ASSERT_TRUE(app.drive({"focus|hello world how are you|list item"}, &error)) << error.toStdString();
    app.xdotool({"key", "Menu"}, &exit);
    ASSERT_EQ(exit, 0);
    ASSERT_TRUE(app.drive({"popup|Improve punctuation|menu item"}, &error)) << error.toStdString();

    const QStringList punctuated{"Hello world, how are you?|", "and the rest stays|"};
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedSegments(jobDir) == punctuated; }, 30s))
        << storedSegments(jobDir).join(" / ").toStdString() << "\n"
        << app.log().toStdString();
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
    EXPECT_EQ(storedSegments(jobDir), punctuated);

    QList<LoopbackHttpServer::Capture> asked;
    for (const LoopbackHttpServer::Capture& request : server.requests()) {
        if (request.target == "/v1/chat/completions")
            asked.append(request);
    }
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().method, "POST");
    const QJsonObject body = QJsonDocument::fromJson(asked.first().body).object();
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("llama3"));
    EXPECT_EQ(body.value("stream"), QJsonValue(false));
    EXPECT_EQ(body.value("temperature"), QJsonValue(0.7));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_FALSE(messages.isEmpty());
    const QJsonObject user = messages.last().toObject();
    EXPECT_EQ(user.value("role").toString(), QStringLiteral("user"));
    EXPECT_TRUE(user.value("content").toString().contains(
        QStringLiteral("<DICTATION>\nhello world how are you\n</DICTATION>")))
        << user.value("content").toString().toStdString();
}

} // namespace
