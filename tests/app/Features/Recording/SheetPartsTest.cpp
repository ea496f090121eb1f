// What the recording sheet draws and lists, apart from its widgets: the
// record button's dot, the level meter, the microphone label and the
// applications whose sound a recording can be limited to.

#include "Features/Recording/RecordButtonShape.h"
#include "Features/Recording/SessionManager.h"
#include "Features/Recording/SheetIndicators.h"
#include "Features/Recording/SystemAudioAppManager.h"
#include "Utilities/CoreAudio/FakeDevices.h"
#include "Utilities/CoreAudio/PulseConnection.h"

#include "SoundServerFixture.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Recording::RecordButtonShape;
namespace Indicators = Recording::SheetIndicators;

// The space is taller than wide, so a side of 50 shows that the shorter edge counts. The ring is
// then a twentieth of the side, 50 × 0.05 = 2.5, and the pause sign half of it.
TEST(RecordButtonShapes, TheButtonsDotIsACircleCentredInItsSpace)
{
    const QRectF space(0, 0, 50, 80);
    const double side = RecordButtonShape::side(space.size());
    EXPECT_DOUBLE_EQ(side, 50);
    EXPECT_DOUBLE_EQ(RecordButtonShape::ringWidth(side), 2.5);
    EXPECT_DOUBLE_EQ(RecordButtonShape::pauseSize(side), 25);

    // With default values the dot fills 0.82 of the side, 50 × 0.82 = 41. Its centre is the middle
    // of the whole space, (25, 40), so the 30 units of spare height are split evenly above and
    // below.
    const QPainterPath dot = RecordButtonShape{}.path(space);
    const QRectF bounds = dot.boundingRect();
    EXPECT_NEAR(bounds.width(), 41, 0.01);
    EXPECT_NEAR(bounds.height(), 41, 0.01);
    EXPECT_NEAR(bounds.center().x(), 25, 0.01);
    EXPECT_NEAR(bounds.center().y(), 40, 0.01);
    // Every point of the outline is 20.5 from the centre, within the
    // four-curve approximation's error.
    for (int step = 0; step < 64; ++step) {
        // The bounds alone would also fit a rounded square of 41, so the outline itself is
        // sampled. The divisor is floating point because pointAtPercent takes a fraction from 0 to
        // 1; an integer division would give 0 at each step.
        const QPointF point = dot.pointAtPercent(step / 64.0);
        EXPECT_NEAR(std::hypot(point.x() - 25, point.y() - 40), 20.5, 0.02) << step;
    }
}

TEST(RecordButtonShapes, ALargerRadiusShrinksAndADistanceAddsStraightParts)
{
    const QPainterPath shape = RecordButtonShape{1, 0.5}.path(QRectF(0, 0, 50, 50));
    // Half-size 50 × 0.41 − 50 × 0.22 = 9.5; straight halves 9.5 × 0.65 × 0.5.
    const double h = 9.5;
    // 9.5 × 0.65 × 0.5 = 3.0875, so each straight part is 6.175 long.
    const double o = h * 0.65 * 0.5;
    EXPECT_NEAR(shape.boundingRect().width(), 2 * h, 0.01);
    // Qt stores a moveTo or lineTo as one element and a cubic curve as three. One start, then four
    // times a corner and a line, makes 17. The check is fatal because the elements are read by
    // index below.
    ASSERT_EQ(shape.elementCount(), 1 + 4 * (3 + 1));
    const QPointF start = shape.elementAt(0);
    // The outline starts on the right side, at the upper end of its straight part: (34.5,
    // 21.9125). The first corner leads from there to the top.
    EXPECT_NEAR(start.x(), 25 + h, 1e-9);
    EXPECT_NEAR(start.y(), 25 - o, 1e-9);
    // The top side: from the first corner's end, a straight line to the
    // second corner's start, 2 × o long.
    const QPainterPath::Element topStart = shape.elementAt(3);
    // Elements 1 to 3 are the first corner's curve and the last of them is its end point, so
    // element 4 is the line that follows. The top runs from right to left, which is why the end's
    // x is taken from the start's below.
    const QPainterPath::Element topEnd = shape.elementAt(4);
    EXPECT_TRUE(topEnd.isLineTo());
    EXPECT_NEAR(topStart.x - topEnd.x, 2 * o, 1e-9);
    EXPECT_NEAR(topStart.y, 25 - h, 1e-9);
    EXPECT_NEAR(topEnd.y, 25 - h, 1e-9);
}

TEST(LevelMeter, LightsTheSegmentsUpToTheLevelOnlyWhileRecording)
{
    using State = Recording::State;
    // Levels outside 0 to 10 are held at the nearer end: -2 lights nothing and 14 all ten. The
    // level 5 rows would light half the meter while recording, so their zeros come from the state
    // alone.
    const struct {
        int level;
        State::Kind state;
        int lit;
    } cases[] = {{3, State::recording, 3}, {0, State::recording, 0}, {-2, State::recording, 0},
        {10, State::recording, 10}, {14, State::recording, 10}, {1, State::recording, 1}, {5, State::paused, 0},
        {5, State::idle, 0}, {5, State::starting, 0}};
    for (const auto& c : cases) {
        const QList<bool> segments = Indicators::litSegments(c.level, c.state);
        // Fatal, since reading past the end of a shorter list below would abort the whole test
        // program.
        ASSERT_EQ(segments.size(), 10);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(segments.at(i), i < c.lit) << "level " << c.level << " state " << c.state << " segment " << i + 1;
    }
}

// The label names the microphone a recording takes: the default input for
// a chosen one that is not connected.
TEST(MicrophoneLabel, NamesTheMicrophoneThatRecordsOrSaysThereIsNone)
{
    const Devices::Device usb{QStringLiteral("usb"), QStringLiteral("USB Mic")};
    const Devices::Device desk{QStringLiteral("desk"), QStringLiteral("Desk & Co")};
    // The default is the second device in the list, so a fallback that merely took the first one
    // would show "USB Mic" and fail.
    FakeDevices devices({usb, desk}, desk);
    FakeDevices nothing;
    // No device and the explicit "no microphone" value give the same text even though microphones
    // are connected. Identifiers match by exact case: "USB" is not "usb", so it counts as
    // unconnected and gives the default. Where there is no default to fall back to, the text says
    // so.
    const struct {
        std::optional<QString> device;
        const Devices* devices;
        const char* label;
    } cases[] = {{std::nullopt, &devices, "No microphone"},
        {Recording::SessionManager::noMicrophone(), &devices, "No microphone"},
        {Indicators::systemDefault(), &devices, "Desk & Co"}, {Indicators::systemDefault(), &nothing, "No microphone"},
        {QStringLiteral("usb"), &devices, "USB Mic"}, {QStringLiteral("USB"), &devices, "Desk & Co"},
        {QStringLiteral("unplugged"), &devices, "Desk & Co"}, {QStringLiteral("unplugged"), &nothing, "No microphone"},
        {QString(), &nothing, "No microphone"}};
    for (const auto& c : cases)
        EXPECT_EQ(Indicators::selectedMicName(c.device, *c.devices), c.label) << c.device.value_or("(none)").toStdString();
    // Qt reads a single & in a menu item as the mark of a shortcut key, and a doubled one as a
    // plain &. Only the item's text is escaped; the label above keeps "Desk & Co" as it is.
    EXPECT_EQ(Indicators::deviceItemText(QStringLiteral("Desk & Co"), true), "Desk && Co (in use)");
    EXPECT_EQ(Indicators::deviceItemText(QStringLiteral("USB Mic"), false), "USB Mic");
}

TEST(SystemAudioApps, OneEntryPerRecordableProgramSortedByNameAfterAllApps)
{
    const qint64 own = 4242;
    AudioServer::SinkInput stream;
    // Most rows share process 100, so the entries below cannot be told apart by process: the
    // binary has to do it.
    const auto playing = [&](const char* binary, const char* name, qint64 pid = 100, const char* role = "",
                             const char* icon = "icon") {
        AudioServer::SinkInput input = stream;
        input.binary = QString::fromUtf8(binary);
        input.applicationName = QString::fromUtf8(name);
        input.processId = pid;
        input.mediaRole = QString::fromUtf8(role);
        input.iconName = QString::fromUtf8(icon);
        return input;
    };
    // Of these twelve, seven must yield nothing: the stream with our own process id, the one with
    // the "event" role, the one without a binary, and Chromium (Incognito), Updater, Sync Agent
    // and HELPER Tool, which differ from Beta only in binary and name. The two alpha streams share
    // one entry.
    const QList<AudioServer::SinkInput> streams{
        playing("orvanta", "Orvanta", own),
        playing("firefox", "Firefox", 100, "event"),
        playing("beta", "Beta"),
        playing("chromium", "Chromium (Incognito)"),
        playing("update-helper", "Updater"),
        playing("syncer", "Sync Agent"),
        playing("notifier", "HELPER Tool"),
        playing("alpha", "alpha"),
        playing("alpha", "alpha"),
        playing("beta2", "beta", 101, "music", ""),
        playing("", "No Binary"),
        playing("mpv", "", 102),
    };
    const QList<Recording::SystemAudioApp> apps = Recording::SystemAudioAppManager::appsFrom(streams, own);
    QStringList names;
    for (const Recording::SystemAudioApp& app : apps)
        names.append(app.name);
    // The order ignores case, as a plain comparison would put "Beta" before "alpha". Equal names
    // do not merge: "Beta" and "beta" come from different binaries and both stay.
    EXPECT_EQ(names, (QStringList{"All Apps", "alpha", "Beta", "beta", "mpv"}));
    EXPECT_EQ(apps.first(), Recording::SystemAudioApp::allApps());
    EXPECT_TRUE(apps.first().bundleIdentifier.isEmpty());
    // The identifier is the program's binary, which is what separates the two entries that read
    // alike.
    EXPECT_EQ(apps.at(2).bundleIdentifier, "beta");
    EXPECT_EQ(apps.at(3).bundleIdentifier, "beta2");
    EXPECT_TRUE(apps.at(3).iconName.isEmpty()) << "kept without an icon";
    EXPECT_EQ(apps.at(4).name, "mpv") << "without a name, the program's";

    // The list is never empty: without a stream it still holds the entry for all applications.
    EXPECT_EQ(Recording::SystemAudioAppManager::appsFrom({}, own), QList<Recording::SystemAudioApp>{
                                                                        Recording::SystemAudioApp::allApps()});
}

// A program connected to the sound server is offered before it plays (a
// call program before its call), judged as its streams would be, once.
TEST(SystemAudioApps, ConnectedProgramsAreOfferedAsIfTheyPlayed)
{
    const qint64 own = 4242;
    const auto client = [](const char* binary, const char* name, qint64 pid = 100) {
        AudioServer::Client connected;
        connected.binary = QString::fromUtf8(binary);
        connected.applicationName = QString::fromUtf8(name);
        connected.processId = pid;
        return connected;
    };
    AudioServer::SinkInput playing;
    playing.binary = QStringLiteral("mpv");
    playing.applicationName = QStringLiteral("mpv");
    // Only zoom adds an entry. The others are our own process, a client without a binary, a
    // helper, and mpv, which already has an entry from its stream.
    const QList<AudioServer::Client> connected{client("zoom", "Zoom Meetings"), client("orvanta", "Orvanta", own),
        client("", "module-null-sink"), client("gsd-media-keys-helper", "Media keys"), client("mpv", "mpv")};
    QStringList names;
    // Name and binary are joined so that one comparison checks both, along with the order.
    for (const Recording::SystemAudioApp& app : Recording::SystemAudioAppManager::appsFrom({playing}, own, connected))
        names.append(app.name + u'=' + app.bundleIdentifier);
    EXPECT_EQ(names, (QStringList{"All Apps=", "mpv=mpv", "Zoom Meetings=zoom"}));
}

} // namespace

namespace {

TEST(SystemAudioAppsOnTheSoundServer, APlayingProgramIsListedByItsBinary)
{
    RecordingTest::PrivateSoundServer server;
    if (!server.started())
        GTEST_SKIP() << "needs pulseaudio";
    QTemporaryDir folder;
    // The call returns once the server counts the new stream, and the tone lasts 30 s, so a single
    // fetch below finds it playing.
    ASSERT_TRUE(server.play(RecordingTest::toneFile(folder.path(), 440, 0.2), QStringLiteral("speakers")));
    // Made after the server, whose constructor points PULSE_SERVER at its own socket. An earlier
    // connection could reach the user's sound server instead.
    PulseConnection connection;
    Recording::SystemAudioAppManager manager(connection, QCoreApplication::applicationPid());
    manager.fetchAvailableApps();
    const QList<Recording::SystemAudioApp> apps = manager.availableApps();
    // All Apps and the one player. A fatal check, as the second entry is read below.
    ASSERT_EQ(apps.size(), 2);
    // paplay is another name of pacat; the server reports the program file.
    const QString program = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("paplay"))).canonicalFilePath();
    // Resolving the link first makes the expected name that of the real file, so the test does not
    // depend on whether paplay is a link here.
    EXPECT_EQ(apps.at(1).bundleIdentifier, QFileInfo(program).fileName());
    EXPECT_FALSE(apps.at(1).name.isEmpty());
}

// A program that is connected but plays nothing is offered, and one that
// played stays offered after it stopped.
TEST(SystemAudioAppsOnTheSoundServer, ConnectedAndRecentProgramsAreListed)
{
    RecordingTest::PrivateSoundServer server;
    if (!server.started())
        GTEST_SKIP() << "needs pulseaudio";
    QTemporaryDir folder;
    ASSERT_TRUE(server.play(RecordingTest::toneFile(folder.path(), 440, 0.2), QStringLiteral("speakers")));
    QProcess listener;
    // Subscribing keeps pactl connected, waiting for events, without opening a playback stream.
    listener.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
    ASSERT_TRUE(listener.waitForStarted());
    PulseConnection connection;
    Recording::SystemAudioAppManager manager(connection, QCoreApplication::applicationPid());
    const auto listed = [&] {
        QStringList binaries;
        for (const Recording::SystemAudioApp& app : manager.availableApps())
            binaries.append(app.bundleIdentifier);
        return binaries;
    };
    // A started pactl need not be connected yet, so the list is fetched anew until it shows both
    // programs. This also lets the manager see pacat while it plays, which the check after its end
    // relies on.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        manager.fetchAvailableApps();
        return listed().contains(QStringLiteral("pactl")) && listed().contains(QStringLiteral("pacat"));
    })) << listed().join(u' ').toStdString();
    // Index 0 is the paplay started above, the only player of this server.
    server.stopPlayer(0);
    listener.kill();
    // Waiting for the end keeps the next fetch from running while pactl is still alive.
    listener.waitForFinished();
    manager.fetchAvailableApps();
    EXPECT_TRUE(listed().contains(QStringLiteral("pacat"))) << "played since the list was made";
    EXPECT_FALSE(listed().contains(QStringLiteral("pactl"))) << "gone without having played";
}

} // namespace
