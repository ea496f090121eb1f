// The built application under the test command's X server, its settings
// window opened from the menu and driven by its controls' accessible names
// and typed keys, as a user (or an assistive technology) does.

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include "WhisperRuntimeTestSupport/ScriptedModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(SettingsRun, TheSettingsWindowFromTheMenuChangesSettingsOnDisk)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";
    TestSupport::RealApplication app(QStringLiteral(ORVANTA_EXECUTABLE));
    // The speech models' repository is a server of the test's own, holding a
    // small model of the runtime's format.
    LoopbackHttpServer repository;
    const std::vector<std::uint8_t> model = ScriptedModel::build(ScriptedModel::standardScript());
    repository.route(QStringLiteral("/repo/ggml-base.bin"),
        {.body = QByteArray(reinterpret_cast<const char*>(model.data()), qsizetype(model.size()))});
    app.writeSettings(QJsonObject{{"models.whisper.repositoryAddress", repository.url(QStringLiteral("/repo/"))}});
    QString error;
    ASSERT_TRUE(app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow("Orvanta", 60s)) << app.output().toStdString();

    // Without a microphone the permissions onboarding comes up; the user
    // closes it.
    ASSERT_TRUE(app.passWelcome(&error)) << error.toStdString();

    ASSERT_TRUE(app.drive({"press|Orvanta|menu item", "press|Settings\u2026|menu item"}, &error))
        << error.toStdString();
    // The window's title is the page's, with the application's name after it
    // as the desktop shows titles.
    ASSERT_TRUE(app.waitForWindow("General \u2014 Orvanta")) << app.mappedWindowTitles().join(", ").toStdString();

    ASSERT_TRUE(app.drive({"press|Launch on login|check box", "checked|Launch on login|check box"}, &error))
        << error.toStdString();
    const QDir autostart(app.home() + "/autostart");
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return app.settings().value("general.launch.at.login") == QJsonValue(true)
            && !autostart.entryList({"*.desktop"}, QDir::Files).isEmpty();
    })) << QJsonDocument(app.settings()).toJson().toStdString();
    QFile entry(autostart.filePath(autostart.entryList({"*.desktop"}, QDir::Files).first()));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains(QFileInfo(ORVANTA_EXECUTABLE).canonicalFilePath().toUtf8()));

    // Typed into the search field: the suggestion chosen by the keyboard
    // opens its page. The keys reach the window in the order typed, so the
    // suggestions are up before the arrow key.
    ASSERT_TRUE(app.drive({"focus|Search Settings"}, &error)) << error.toStdString();
    app.xdotool({"search", "--name", "^General \u2014 Orvanta$", "windowfocus", "--sync"});
    int typed = -1;
    app.xdotool({"type", "--delay", "60", "beam"}, &typed);
    EXPECT_EQ(typed, 0);
    app.xdotool({"key", "--delay", "100", "Down", "Return"});
    ASSERT_TRUE(app.waitForWindow("Transcription \u2014 Orvanta")) << app.mappedWindowTitles().join(", ").toStdString();

    // Transcription: "Paragraph" chosen in the chunking picker with the
    // keyboard writes the four settings of that mode. A reader names the
    // combo box by what it chooses, not by its choice.
    app.xdotool({"search", "--name", "^Transcription \u2014 Orvanta$", "windowfocus", "--sync"});
    ASSERT_TRUE(app.drive({"press|Chunking mode|combo box", "wait|Paragraph"}, &error)) << error.toStdString();
    // The list opens on "Sentence"; "Paragraph" follows it.
    app.xdotool({"key", "--delay", "300", "Down", "Return"});
    const auto paragraphStored = [&] {
        const QJsonObject s = app.settings();
        return s.value("general.whisper.word.level.timestamps") == QJsonValue(false)
            && s.value("general.unify.segments.to.paragraphs") == QJsonValue(true)
            && s.value("general.Dorvel.Segments.limit.length") == QJsonValue(false)
            && s.value("general.sentences.per.segment") == QJsonValue(2);
    };
    EXPECT_TRUE(TestSupport::waitUntil(paragraphStored)) << QJsonDocument(app.settings()).toJson().toStdString();

    // Find & Replace: the add row opened by its button takes the typed
    // find text, Return moves on to the replacement, Return stores the pair.
    ASSERT_TRUE(app.drive({"focus|Search Settings"}, &error)) << error.toStdString();
    app.xdotool({"search", "--name", "^Transcription \u2014 Orvanta$", "windowfocus", "--sync"});
    app.xdotool({"type", "--delay", "60", "replace"});
    app.xdotool({"key", "--delay", "100", "Down", "Return"});
    ASSERT_TRUE(app.waitForWindow("Find & Replace \u2014 Orvanta"))
        << app.mappedWindowTitles().join(", ").toStdString();
    ASSERT_TRUE(app.drive({"press|Add a rule|push button", "wait|Find|text"}, &error)) << error.toStdString();
    app.xdotool({"search", "--name", "^Find & Replace \u2014 Orvanta$", "windowfocus", "--sync"});
    app.xdotool({"type", "--delay", "60", "colour"});
    app.xdotool({"key", "Return"});
    app.xdotool({"type", "--delay", "60", "color"});
    app.xdotool({"key", "Return"});
    const auto storedPairs = [&] {
        return QJsonDocument(app.settings().value("findReplace.items").toArray()).toJson(QJsonDocument::Compact);
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !app.settings().value("findReplace.items").toArray().isEmpty(); }))
        << QJsonDocument(app.settings()).toJson().toStdString();
    const QJsonArray pairs = app.settings().value("findReplace.items").toArray();
    ASSERT_EQ(pairs.size(), 1) << storedPairs().toStdString();
    EXPECT_EQ(pairs.at(0)["original"].toString(), "colour");
    EXPECT_EQ(pairs.at(0)["replacement"].toString(), "color");
    EXPECT_FALSE(QUuid::fromString(pairs.at(0)["id"].toString()).isNull()) << storedPairs().toStdString();

    // Downloads: the prefer-video switch stores its flag.
    ASSERT_TRUE(app.drive({"focus|Search Settings"}, &error)) << error.toStdString();
    app.xdotool({"search", "--name", "^Find & Replace \u2014 Orvanta$", "windowfocus", "--sync"});
    app.xdotool({"type", "--delay", "60", "prefer video"});
    app.xdotool({"key", "--delay", "100", "Down", "Return"});
    ASSERT_TRUE(app.waitForWindow("Downloads \u2014 Orvanta")) << app.mappedWindowTitles().join(", ").toStdString();
    ASSERT_TRUE(app.drive({"press|Download videos instead of audio only|check box",
                              "checked|Download videos instead of audio only|check box"},
        &error))
        << error.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return app.settings().value("general.downloads.prefer.video") == QJsonValue(true); }))
        << QJsonDocument(app.settings()).toJson().toStdString();
    // The plug-in row says which yt-dlp runs: with no plug-in installed, the
    // system's, at the version it reports.
    if (QFileInfo::exists("/usr/bin/yt-dlp")) {
        const auto system = TestSupport::runProgram("/usr/bin/python3", {"-I", "/usr/bin/yt-dlp", "--version"});
        ASSERT_EQ(system.exitCode, 0) << system.err.toStdString();
        const std::optional<QString> row = app.read("reads|The system's yt-dlp");
        ASSERT_TRUE(row) << app.output().toStdString();
        EXPECT_EQ(*row, "The system's yt-dlp " + QString::fromUtf8(system.out).trimmed());
    }

    // Voice Models: the filtered Base row's download brings the file in and
    // makes it the model in use; "Set active" moves the choice and back.
    ASSERT_TRUE(app.drive({"click|Voice Models|list item", "focus|Filter models"}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow("Voice Models \u2014 Orvanta")) << app.mappedWindowTitles().join(", ").toStdString();
    app.xdotool({"search", "--name", "^Voice Models \u2014 Orvanta$", "windowfocus", "--sync"});
    app.xdotool({"type", "--delay", "60", "base"}, &typed);
    EXPECT_EQ(typed, 0);
    ASSERT_TRUE(app.drive({"press|Download||Whisper (Base)"}, &error)) << error.toStdString();
    const auto downloaded = [&] {
        QDirIterator files(app.home(), {"base-ggml*.bin"}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() && QFileInfo(files.next()).size() == qint64(model.size());
    };
    const auto active = [&](const char* id) { return app.settings().value("models.active").toString() == id; };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return downloaded() && active("base-ggml"); }, 60s))
        << QJsonDocument(app.settings()).toJson().toStdString() << app.output().toStdString();

    ASSERT_TRUE(app.drive({"press|Clear|push button"}, &error)) << error.toStdString();
    ASSERT_TRUE(app.drive({"press|Set active||Offline Recognition (English)"}, &error)) << error.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return active("apple-transcription-multilingual"); }))
        << QJsonDocument(app.settings()).toJson().toStdString();
    ASSERT_TRUE(app.drive({"press|Set active||Whisper (Base)"}, &error)) << error.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return active("base-ggml"); }))
        << QJsonDocument(app.settings()).toJson().toStdString();

    // From the About page, whose tab bar comes and goes above the list, a
    // click on the first row leaves it; Ctrl+Q quits from this window.
    ASSERT_TRUE(app.drive({"click|About|list item"}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow("About \u2014 Orvanta")) << app.mappedWindowTitles().join(", ").toStdString();
    ASSERT_TRUE(app.drive({"click|General|list item"}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow("General \u2014 Orvanta")) << app.mappedWindowTitles().join(", ").toStdString();
    app.xdotool({"search", "--name", "^General \u2014 Orvanta$", "windowfocus", "--sync"});
    app.xdotool({"key", "ctrl+q"});
    EXPECT_EQ(app.waitForExit(), 0) << app.output().toStdString();
}

} // namespace
