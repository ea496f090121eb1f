// The built application under the test command's X server, its settings
// window opened from the menu and driven by its controls' accessible names
// and typed keys, as a user (or an assistive technology) does.

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include "WhisperRuntimeTestSupport/ScriptedModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>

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
    if (app.waitForWindow("Welcome \u2014 Orvanta", 10s))
        ASSERT_TRUE(app.drive({"press|Done|push button", "gone|Welcome to Orvanta!"}, &error)) << error.toStdString();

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
    EXPECT_TRUE(app.waitForWindow("Transcription \u2014 Orvanta")) << app.mappedWindowTitles().join(", ").toStdString();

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

    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
}

} // namespace
