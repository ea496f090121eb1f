// The built application's Microphone page over the test command's sound
// server, with a second microphone of the test's own that it unplugs while
// the page shows, driven by the page's accessible names and typed keys.

#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A microphone on the test's sound server for the test's life: a source
// remapped from the capture sink, as a plugged-in device would appear.
class ExtraMicrophone {
public:
    explicit ExtraMicrophone(const QString& description)
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                QStringLiteral("source_name=orvanta_desk_mic"), QStringLiteral("master=micsink.monitor"),
                QStringLiteral("source_properties=\"device.description='%1'\"").arg(description)});
        if (pactl.waitForFinished(30000) && pactl.exitCode() == 0)
            m_module = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    }
    ~ExtraMicrophone() { unplug(); }

    bool isPlugged() const { return !m_module.isEmpty(); }
    void unplug()
    {
        if (m_module.isEmpty())
            return;
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module});
        m_module.clear();
    }

private:
    QString m_module;
};

TEST(MicrophoneSettingsRun, ThePriorityListFollowsAMicrophoneThatIsUnplugged)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's X server and sound server";
    ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";
    ExtraMicrophone desk(QStringLiteral("Desk Mic"));
    ASSERT_TRUE(desk.isPlugged());

    TestSupport::RealApplication app(QStringLiteral(ORVANTA_EXECUTABLE));
    QString error;
    ASSERT_TRUE(app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow("Orvanta", 60s)) << app.output().toStdString();
    ASSERT_TRUE(app.passWelcome(&error)) << error.toStdString();

    ASSERT_TRUE(app.drive({"press|Orvanta|menu item", "press|Settings\u2026|menu item"}, &error))
        << error.toStdString();
    ASSERT_TRUE(app.waitForWindow("General \u2014 Orvanta")) << app.mappedWindowTitles().join(", ").toStdString();
    ASSERT_TRUE(app.drive({"click|Microphone|list item"}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow("Microphone \u2014 Orvanta")) << app.mappedWindowTitles().join(", ").toStdString();

    // "Priority List" chosen with the keyboard from the mode picker, which
    // opens on "System Default". A reader names the combo box by what it
    // chooses, not by its choice.
    app.xdotool({"search", "--name", "^Microphone \u2014 Orvanta$", "windowfocus", "--sync"});
    ASSERT_TRUE(app.drive({"press|Microphone Mode|combo box", "wait|Priority List"}, &error)) << error.toStdString();
    app.xdotool({"key", "--delay", "300", "Down", "Down", "Return"});
    const auto entries = [&] { return app.settings().value("general.prioritized.microphones").toArray(); };
    const auto names = [&] {
        QStringList result;
        for (const QJsonValue& entry : entries())
            result.append(entry["name"].toString());
        return result;
    };
    const auto stored = [&] { return QJsonDocument(app.settings()).toJson().toStdString(); };
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return app.settings().value("general.microphone.mode") == QJsonValue("Priority List") && entries().size() == 2;
    })) << stored();
    EXPECT_TRUE(names().contains("TestMic")) << stored();
    EXPECT_TRUE(names().contains("Desk Mic")) << stored();

    // Unplugged while the page shows: its row says so, and its remove
    // button (at the row's right end, before the drag handle) takes it out.
    desk.unplug();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return app.read("describe|Desk Mic|list item") == "Unavailable"; }))
        << app.read("describe|Desk Mic|list item").value_or("(no row)").toStdString();
    EXPECT_EQ(entries().size(), 2) << "an absent microphone stays listed until the user removes it";
    const std::optional<QRect> row = app.extents("Desk Mic", "list item");
    ASSERT_TRUE(row);
    const QPoint button(row->right() - 6 - 16 - 12 - 10, row->center().y());
    ASSERT_TRUE(app.clickAt(button, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return entries().size() == 1; })) << stored();
    EXPECT_EQ(names(), QStringList{"TestMic"}) << stored();
    EXPECT_EQ(entries().at(0)["priority"].toInt(-1), 0) << stored();

    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
}

} // namespace
