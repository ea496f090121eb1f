// The built application asks a language model to punctuate a segment, as a
// user does: a local server configured and active in the settings (the
// loopback server standing in for it), a done job opened by its link, the
// segment's menu opened with the Menu key and "Improve punctuation" chosen
// by its accessible name; the answer reaches the job's record on disk.

#include "StoredJob.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/RealApplication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
    ASSERT_TRUE(app.writeSettings(activeLocalServerSettings(server.port())));

    // A done job whose first segment reads as speech recognition left it.
    const WrittenJob written = writeDoneJob(app.home(), QStringLiteral("Punctuation"),
        {{0, 3500, QStringLiteral("hello world how are you")}, {4000, 7500, QStringLiteral("and the rest stays")}});
    ASSERT_FALSE(testing::Test::HasFailure());
    const QString jobId = written.id;
    const QString jobDir = written.directory;

    QString error;
    ASSERT_TRUE(app.start({QStringLiteral("orvanta://open?id=") + jobId}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow(QStringLiteral("Punctuation \u2014 Orvanta"), 60s))
        << app.mappedWindowTitles().join(" | ").toStdString() << "\n"
        << app.output().toStdString();
    ASSERT_TRUE(app.passWelcome(&error)) << error.toStdString();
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
