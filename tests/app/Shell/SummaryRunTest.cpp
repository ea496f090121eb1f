// The built application's summaries as a user meets them, with a local
// model server configured and active in the settings (the loopback server
// stands in for it): a done job opened by its link, the summary mode chosen,
// a prompt picked from the cloud and the streamed answer kept in the summary
// store, shown again after a restart without asking again, and a typed
// question sent as the instructions; and a spoken file transcribed with
// automatic titles and summaries on, its running summary followed in the
// pane.

#include "StoredJob.h"

#include "Features/Prompts/Models/BuiltInPrompts.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/RealApplication.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// One streamed chat-completions answer: two pieces of text, the end, then
// the token counts in a chunk of their own, as the local servers send them.
QByteArray streamedAnswer(const QStringList& pieces, int inputTokens, int outputTokens)
{
    QByteArray body;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QJsonObject delta{{"content", pieces.at(i)}};
        QJsonObject choice{{"index", 0}, {"delta", delta}};
        if (i + 1 == pieces.size())
            choice.insert("finish_reason", "stop");
        const QJsonObject chunk{{"id", "chatcmpl-9"}, {"object", "chat.completion.chunk"}, {"model", "llama3"},
            {"choices", QJsonArray{choice}}};
        body += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
    }
    const QJsonObject usage{{"id", "chatcmpl-9"}, {"object", "chat.completion.chunk"}, {"choices", QJsonArray{}},
        {"usage", QJsonObject{{"prompt_tokens", inputTokens}, {"completion_tokens", outputTokens},
                      {"total_tokens", inputTokens + outputTokens}}}};
    body += "data: " + QJsonDocument(usage).toJson(QJsonDocument::Compact) + "\n\ndata: [DONE]\n\n";
    return body;
}

// The user messages of the chat requests the server got, in order.
QStringList askedUserMessages(const LoopbackHttpServer& server)
{
    QStringList messages;
    for (const LoopbackHttpServer::Capture& request : server.requests()) {
        if (request.target != "/v1/chat/completions")
            continue;
        const QJsonArray sent = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
        messages.append(sent.isEmpty() ? QString() : sent.last().toObject().value("content").toString());
    }
    return messages;
}

// The job's row of the summary store as Debian's Python reads it:
// "summary|inputTokens|outputTokens", or nothing.
QString storedSummary(const QString& database, const QString& jobId)
{
    if (!QFileInfo::exists(database))
        return {};
    const QString script = QStringLiteral(R"(
import sqlite3, sys
db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)
for row in db.execute('SELECT summary, inputTokens, outputTokens FROM ResponseCache WHERE upper(jobIdentifier) = upper(?)', (sys.argv[2],)):
    print('%s|%s|%s' % row)
)");
    const TestSupport::ProcessResult result
        = TestSupport::runProgram(QStringLiteral("/usr/bin/python3"), {"-c", script, database, jobId});
    return result.exitCode == 0 ? QString::fromUtf8(result.out).trimmed() : QString();
}

void routeModelList(LoopbackHttpServer& server)
{
    LoopbackHttpServer::Route models;
    models.body = R"({"object":"list","data":[{"id":"llama3","object":"model","created":1,"owned_by":"library"}]})";
    server.route(QStringLiteral("/v1/models"), models);
}

LoopbackHttpServer::Route streamedRoute(const QByteArray& body)
{
    LoopbackHttpServer::Route route;
    route.body = body;
    route.extraHeaders = "Content-Type: text/event-stream\r\n";
    route.chunked = true;
    return route;
}

// Whether the chat request asked for a streamed answer.
bool isStreamed(const LoopbackHttpServer::Capture& request)
{
    return QJsonDocument::fromJson(request.body).object().value("stream").toBool();
}

// The record of the only job in `jobs` as Debian's Python reads it: its
// name, whether it is transcribed and its words; an empty object until there
// is one whole record.
QJsonObject onlyJobRecord(const QString& jobs)
{
    const QStringList made = QDir(jobs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (made.size() != 1 || !QFileInfo::exists(QDir(jobs).filePath(made.first() + "/job.plist")))
        return {};
    const QString script = QStringLiteral(R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    job = plistlib.load(f)
print(json.dumps({'id': str(job.get('id', '')), 'name': job.get('name', ''),
                  'isTranscribed': bool(job.get('isTranscribed')),
                  'words': ' '.join(s['content'] for s in job.get('segments', []))}))
)");
    const TestSupport::ProcessResult result = TestSupport::runProgram(
        QStringLiteral("/usr/bin/python3"), {"-c", script, QDir(jobs).filePath(made.first() + "/job.plist")});
    return result.exitCode == 0 ? QJsonDocument::fromJson(result.out).object() : QJsonObject();
}

QString meetingPromptBody()
{
    for (const Prompts::BuiltInSeed& seed : Prompts::builtInSeeds(Prompts::Scope::summarization)) {
        if (seed.id == Prompts::PromptID::summarizationMeeting)
            return seed.userBody;
    }
    return {};
}

TEST(SummaryRunTest, APromptPickedInTheSummaryModeStreamsItsSummaryWhichStaysAfterARestart)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";

    LoopbackHttpServer server;
    server.route(QStringLiteral("/v1/chat/completions"),
        streamedRoute(streamedAnswer({QStringLiteral("Decisions: ship the release "), QStringLiteral("on Friday.")}, 512, 9)));
    routeModelList(server);

    TestSupport::RealApplication app{QStringLiteral(ORVANTA_EXECUTABLE)};
    ASSERT_TRUE(app.writeSettings(activeLocalServerSettings(server.port())));

    const QString jobId = writeDoneJob(app.home(), QStringLiteral("Planning"),
        {{0, 3500, QStringLiteral("we ship the release on friday")}, {4000, 7500, QStringLiteral("anna writes the notes")}})
                              .id;
    ASSERT_FALSE(testing::Test::HasFailure());
    const QString database = app.home() + "/data/Summarization/SummarizationStore.sqlite";
    const QString link = QStringLiteral("orvanta://open?id=") + jobId;

    const auto openSummaryMode = [&] {
        QString error;
        ASSERT_TRUE(app.start({link}, &error)) << error.toStdString();
        ASSERT_TRUE(app.waitForWindow(QStringLiteral("Planning \u2014 Orvanta"), 60s))
            << app.mappedWindowTitles().join(" | ").toStdString() << "\n"
            << app.output().toStdString();
        ASSERT_TRUE(app.passWelcome(&error)) << error.toStdString();
        ASSERT_TRUE(app.drive({"wait|we ship the release on friday|list item", "press|Summary",
                                  "checked|Summary"},
            &error))
            << error.toStdString() << app.log().toStdString();
    };

    ASSERT_NO_FATAL_FAILURE(openSummaryMode());
    QString error;
    ASSERT_TRUE(app.drive({"press|Meeting|push button"}, &error)) << error.toStdString() << app.log().toStdString();
    const QString kept = QStringLiteral("Decisions: ship the release on Friday.|512|9");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedSummary(database, jobId) == kept; }, 30s))
        << storedSummary(database, jobId).toStdString() << "\n"
        << app.log().toStdString();
    ASSERT_EQ(askedUserMessages(server).size(), 1);
    const QString asked = askedUserMessages(server).first();
    EXPECT_TRUE(asked.contains(QStringLiteral("<USER_INSTRUCTIONS>\n") + meetingPromptBody().trimmed()))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("we ship the release on friday"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("anna writes the notes"))) << asked.toStdString();
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();

    // Started again, the summary mode shows the kept summary: the prompt
    // cloud does not come back and the server is not asked again.
    ASSERT_NO_FATAL_FAILURE(openSummaryMode());
    EXPECT_TRUE(app.drive({"wait|Ask AI about the transcript\u2026", "gone|Meeting|push button"}, &error))
        << error.toStdString();
    EXPECT_EQ(askedUserMessages(server).size(), 1);

    // A typed question with Ctrl+Return goes as the instructions.
    int exit = -1;
    app.xdotool({"search", "--name", "^Planning", "windowfocus", "--sync"}, &exit);
    ASSERT_EQ(exit, 0);
    ASSERT_TRUE(app.drive({"focus|Ask AI about the transcript\u2026"}, &error)) << error.toStdString();
    app.xdotool({"type", "--delay", "20", "Who writes the notes?"}, &exit);
    ASSERT_EQ(exit, 0);
    app.xdotool({"key", "ctrl+Return"}, &exit);
    ASSERT_EQ(exit, 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return askedUserMessages(server).size() == 2; }, 30s))
        << app.log().toStdString();
    if (askedUserMessages(server).size() == 2) {
        EXPECT_TRUE(askedUserMessages(server).last().startsWith(
            QStringLiteral("<USER_INSTRUCTIONS>\nWho writes the notes?\n</USER_INSTRUCTIONS>")))
            << askedUserMessages(server).last().toStdString();
    }
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
}

TEST(SummaryRunTest, ASpokenFileGetsItsTitleAndItsAutomaticSummaryWhichThePaneFollows)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";

    // The title is asked for without streaming and answered at once; the
    // summary streams, and its answer waits until the pane is looked at.
    LoopbackHttpServer server;
    LoopbackHttpServer::Route title;
    title.body = R"({"id":"chatcmpl-3","object":"chat.completion","created":1765000000,"model":"llama3",)"
                 R"("choices":[{"index":0,"message":{"role":"assistant","content":"Park Walk Plans"},)"
                 R"("finish_reason":"stop"}],"usage":{"prompt_tokens":120,"completion_tokens":4,"total_tokens":124}})";
    title.extraHeaders = "Content-Type: application/json\r\n";
    server.routeWhenBodyHas(QStringLiteral("/v1/chat/completions"), R"("stream":false)", title);
    LoopbackHttpServer::Route summary = streamedRoute(
        streamedAnswer({QStringLiteral("A walk to the park "), QStringLiteral("in nice weather.")}, 300, 8));
    summary.held = true;
    server.route(QStringLiteral("/v1/chat/completions"), summary);
    routeModelList(server);

    TestSupport::RealApplication app{QStringLiteral(ORVANTA_EXECUTABLE)};
    QJsonObject settings = activeLocalServerSettings(server.port());
    settings.insert("summarization.auto_summarize", true);
    settings.insert("transcription.autoGenerateTitle", true);
    // The on-device recogniser, whatever other speech models other programs
    // left on this machine.
    settings.insert("models.active", "apple-transcription-multilingual");
    ASSERT_TRUE(app.writeSettings(settings));

    QFile text(app.filePath("speech.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("The weather is nice today. We will walk to the park and read a book.\n");
    text.close();
    const QString speech = app.filePath("speech.wav");
    int status = -1;
    app.run("text2wave", {"-eval", "(voice_cmu_us_slt_arctic_hts)", text.fileName(), "-o", speech}, &status);
    ASSERT_EQ(status, 0);

    QString error;
    ASSERT_TRUE(app.start({speech}, &error)) << error.toStdString();
    const QString jobs = app.filePath("data/jobs");
    QJsonObject record;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            record = onlyJobRecord(jobs);
            return record.value("isTranscribed").toBool() && !record.value("words").toString().isEmpty();
        },
        180s))
        << app.output().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.heldAnswers() == 1; }, 60s)) << app.log().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return onlyJobRecord(jobs).value("name") == "Park Walk Plans"; }, 60s))
        << QJsonDocument(onlyJobRecord(jobs)).toJson().toStdString() << app.log().toStdString();

    // The job opened by its link while its summary runs: the summary mode
    // follows the running summary, whose Cancel the panel offers.
    const QString jobId = record.value("id").toString();
    app.run(QStringLiteral(ORVANTA_EXECUTABLE), {QStringLiteral("orvanta://open?id=") + jobId}, &status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(app.waitForWindow(QStringLiteral("Park Walk Plans \u2014 Orvanta"), 60s))
        << app.mappedWindowTitles().join(" | ").toStdString();
    ASSERT_TRUE(app.passWelcome(&error)) << error.toStdString();
    ASSERT_TRUE(app.drive({"press|Summary", "checked|Summary", "wait|Cancel|push button"}, &error))
        << error.toStdString() << app.log().toStdString();
    server.releaseHeldAnswers();

    // An automatic summary is kept without token counts.
    const QString database = app.filePath("data/Summarization/SummarizationStore.sqlite");
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return storedSummary(database, jobId) == QStringLiteral("A walk to the park in nice weather.|None|None"); },
        30s))
        << storedSummary(database, jobId).toStdString() << app.log().toStdString();
    EXPECT_TRUE(app.drive({"wait|Run|push button", "gone|Cancel|push button"}, &error)) << error.toStdString();

    QList<LoopbackHttpServer::Capture> streamed;
    QList<LoopbackHttpServer::Capture> plain;
    for (const LoopbackHttpServer::Capture& request : server.requests()) {
        if (request.target == "/v1/chat/completions")
            (isStreamed(request) ? streamed : plain).append(request);
    }
    EXPECT_EQ(plain.size(), 1);
    ASSERT_EQ(streamed.size(), 1);
    const QJsonArray messages = QJsonDocument::fromJson(streamed.first().body).object().value("messages").toArray();
    const QString asked = messages.isEmpty() ? QString() : messages.last().toObject().value("content").toString();
    // The recognised words go as the transcript, each of them.
    const qsizetype transcriptAt = asked.indexOf(QStringLiteral("<TRANSCRIPT>"));
    ASSERT_GE(transcriptAt, 0) << asked.toStdString();
    for (const QString& word : record.value("words").toString().split(u' ', Qt::SkipEmptyParts))
        EXPECT_TRUE(asked.indexOf(word, transcriptAt) > transcriptAt) << word.toStdString() << " in " << asked.toStdString();

    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
    EXPECT_EQ(onlyJobRecord(jobs).value("name").toString(), QStringLiteral("Park Walk Plans"));
}

} // namespace
