// The built application's two web views as a user meets them, started the
// way CI and many users start it (as root, where the web engine's sandbox
// cannot run) and with nothing set in its environment about the engine: a
// done job's summary shown in its pane, then the transcript exported as a
// Word document from the export sheet, whose preview is a web page too.

#include "StoredJob.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One streamed chat-completions answer, as the local servers send it.
QByteArray streamedSummary(const QString& text)
{
    const QJsonObject delta{{"content", text}};
    const QJsonObject choice{{"index", 0}, {"delta", delta}, {"finish_reason", "stop"}};
    const QJsonObject chunk{{"id", "chatcmpl-1"}, {"object", "chat.completion.chunk"}, {"model", "llama3"},
        {"choices", QJsonArray{choice}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\ndata: [DONE]\n\n";
}

// The paragraphs of a Word document as Debian's python-docx reads them.
QString documentText(const QString& path)
{
    const QString script = QStringLiteral(R"(
import docx, sys
print('\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))
)");
    const TestSupport::ProcessResult result
        = TestSupport::runProgram(QStringLiteral("/usr/bin/python3"), {"-c", script, path});
    return result.exitCode == 0 ? QString::fromUtf8(result.out) : QString::fromUtf8(result.err);
}

TEST(WebViewsRunTest, TheSummaryPaneAndTheWordExportWorkForTheUserTheApplicationRunsAs)
{
    const QString missing = TestSupport::RealApplication::missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // The test command sets nothing about the engine, nor may the machine.
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"));
    ASSERT_FALSE(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("no-sandbox")));

    LoopbackHttpServer server;
    LoopbackHttpServer::Route summary;
    summary.body = streamedSummary(QStringLiteral("Decisions: ship the release on Friday."));
    summary.extraHeaders = "Content-Type: text/event-stream\r\n";
    summary.chunked = true;
    server.route(QStringLiteral("/v1/chat/completions"), summary);
    LoopbackHttpServer::Route models;
    models.body = R"({"object":"list","data":[{"id":"llama3","object":"model","created":1,"owned_by":"library"}]})";
    server.route(QStringLiteral("/v1/models"), models);

    TestSupport::RealApplication app{QStringLiteral(ORVANTA_EXECUTABLE)};
    ASSERT_TRUE(app.writeSettings(activeLocalServerSettings(server.port())));
    const QString jobId = writeDoneJob(app.home(), QStringLiteral("Planning"),
        {{0, 3500, QStringLiteral("we ship the release on friday")},
            {4000, 7500, QStringLiteral("anna writes the notes")}})
                              .id;
    ASSERT_FALSE(testing::Test::HasFailure());

    QString error;
    ASSERT_TRUE(app.start({QStringLiteral("orvanta://open?id=") + jobId}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow(QStringLiteral("Planning \u2014 Orvanta"), 60s))
        << app.mappedWindowTitles().join(" | ").toStdString() << app.output().toStdString();
    ASSERT_TRUE(app.passWelcome(&error)) << error.toStdString();

    // The summary pane shows the streamed summary in its web view.
    ASSERT_TRUE(app.drive({"wait|we ship the release on friday|list item", "press|Summary", "checked|Summary",
                              "press|Meeting|push button", "gone|Meeting|push button"},
        &error))
        << error.toStdString() << app.output().toStdString();

    // The export sheet's Word preview draws the transcript from its first
    // showing, then the file.
    const QString exported = app.filePath(QStringLiteral("Planning notes.docx"));
    ASSERT_TRUE(
        app.drive({"press|Transcript", "click|Export|push button", "popup|Text|menu item", "press|DOCX"}, &error))
        << error.toStdString() << app.output().toStdString();
    const std::optional<QRect> header = app.extents(QStringLiteral("Limited Preview"));
    ASSERT_TRUE(header);
    const QRect page(header->left(), header->bottom() + 1, header->width(), 120);
    const QString picture = app.filePath(QStringLiteral("preview.png"));
    const auto darkPixels = [&] {
        app.run(QStringLiteral("ffmpeg"),
            {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                QStringLiteral("%1x%2").arg(page.width()).arg(page.height()), "-i",
                QStringLiteral("%1+%2,%3").arg(qEnvironmentVariable("DISPLAY")).arg(page.x()).arg(page.y()),
                "-frames:v", "1", picture});
        const QImage shot(picture);
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                dark += QColor(shot.pixel(x, y)).lightness() < 100 ? 1 : 0;
        }
        return dark;
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return darkPixels() > 100; }, 20s)) << "the Word preview stays blank";
    ASSERT_TRUE(app.drive({"press|Export file"}, &error)) << error.toStdString() << app.output().toStdString();
    ASSERT_TRUE(app.waitForWindow(QStringLiteral("Export Transcript \u2014 Orvanta"), 30s))
        << app.mappedWindowTitles().join(" | ").toStdString();
    int typed = -1;
    app.xdotool({"search", "--name", "^Export Transcript", "windowfocus", "--sync"}, &typed);
    ASSERT_EQ(typed, 0);
    app.xdotool({"key", "--clearmodifiers", "ctrl+a"}, &typed);
    app.xdotool({"type", "--delay", "10", exported}, &typed);
    app.xdotool({"key", "Return"}, &typed);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QFileInfo(exported).size() > 0; }, 30s))
        << app.mappedWindowTitles().join(" | ").toStdString() << app.output().toStdString();
    const QString text = documentText(exported);
    EXPECT_TRUE(text.contains(QStringLiteral("we ship the release on friday"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("anna writes the notes"))) << text.toStdString();

    // Root is told why its web views run without the sandbox; any other
    // user keeps it.
    EXPECT_EQ(app.log().contains(QStringLiteral("without the web engine's sandbox")), geteuid() == 0);
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
}

} // namespace
