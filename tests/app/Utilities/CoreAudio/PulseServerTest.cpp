#include "Utilities/CoreAudio/PulseConnection.h"
#include "Utilities/CoreAudio/PulseDevices.h"

#include <TestSupport/LogCapture.h>
#include <TestSupport/WaitUntil.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Runs against the test command's private sound server, whose default
// input is mic1 ("TestMic"), fed from the null sink micsink.
class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("ORVANTA_TEST_SINK"))
            GTEST_SKIP() << "no private sound server (PULSE_SERVER)";
    }
};

TEST_F(PulseServerTest, ListsTheTestMicrophoneAsDefaultAndNoMonitor)
{
    PulseConnection connection;
    const PulseDevices devices(connection, std::make_unique<FakeLidState>());
    // An answer is taken as it arrives, not when the wait for it runs out.
    const auto asked = std::chrono::steady_clock::now();
    const QList<Devices::Device> all = devices.all();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, PulseConnection::timeout);
    EXPECT_TRUE(all.contains(Devices::Device { QStringLiteral("mic1"), QStringLiteral("TestMic") }));
    for (const Devices::Device& device : all)
        EXPECT_FALSE(device.uniqueId.endsWith(QLatin1String(".monitor"))) << device.uniqueId.toStdString();
    ASSERT_TRUE(devices.defaultDevice());
    EXPECT_EQ(devices.defaultDevice()->uniqueId, QStringLiteral("mic1"));

    // The monitors are there, only not offered.
    bool sawMonitor = false;
    for (const AudioServer::Source& source : connection.sources())
        sawMonitor = sawMonitor || (source.isMonitor && source.name == QLatin1String("micsink.monitor"));
    EXPECT_TRUE(sawMonitor);
    EXPECT_TRUE(Utilities::CoreAudio::allOutputDevices(connection).contains(QStringLiteral("micsink")));
}

TEST_F(PulseServerTest, DevicesCliListsTheMicrophone)
{
    QProcess cli;
    cli.start(QStringLiteral(DEVICES_CLI), { QStringLiteral("list") });
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitCode(), 0);
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QLatin1String("input\tmic1\tTestMic"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String(".monitor"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("output\tmicsink"))) << out.toStdString();
}

// Watches through the real subscription: a client recording from mic1 makes
// it active, and its end inactive again.
TEST_F(PulseServerTest, DevicesCliMonitorSeesARecordingStartAndEnd)
{
    QProcess cli;
    QString seen;
    cli.start(QStringLiteral(DEVICES_CLI), { QStringLiteral("monitor") });
    auto sawLine = [&](const char* line) {
        return TestSupport::waitUntil([&] {
            seen += QString::fromUtf8(cli.readAllStandardOutput());
            return seen.contains(QLatin1String(line));
        });
    };
    ASSERT_TRUE(sawLine("watching")) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QLatin1String("monitor"))) << seen.toStdString();

    QProcess recorder;
    recorder.start(QStringLiteral("parecord"), { QStringLiteral("-d"), QStringLiteral("mic1"), QStringLiteral("/dev/null") });
    ASSERT_TRUE(recorder.waitForStarted());
    EXPECT_TRUE(sawLine("active mic1\n")) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QLatin1String("inactive mic1"))) << seen.toStdString();
    recorder.terminate();
    recorder.waitForFinished();
    EXPECT_TRUE(sawLine("inactive mic1\n")) << seen.toStdString();
    cli.kill();
    cli.waitForFinished();
}

TEST(NoPulseServerTest, ListsAreEmptyAndTheAbsenceIsLoggedOnce)
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/orvanta-no-sound");
    {
        TestSupport::LogCapture log("DeviceMonitor");
        PulseConnection connection;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(connection.sources().isEmpty());
        EXPECT_TRUE(connection.sinks().isEmpty());
        EXPECT_FALSE(connection.defaults());
        const PulseDevices devices(connection, std::make_unique<FakeLidState>());
        EXPECT_TRUE(devices.all().isEmpty());
        EXPECT_FALSE(devices.defaultDevice());
        EXPECT_LT(std::chrono::steady_clock::now() - started, PulseConnection::timeout);
        EXPECT_EQ(log.messages().size(), 1) << log.messages().join(QLatin1Char('\n')).toStdString();
    }
    if (saved.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

// A listener that reads the list again at every change, as the microphone
// picker does, on the application's thread: a server that never answered
// lost nothing, so nothing is told, however often a query tries to connect.
TEST(NoPulseServerTest, AListenerThatReadsAtEveryChangeIsNotToldOfAServerThatNeverAnswered)
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/orvanta-no-sound");
    {
        PulseConnection connection;
        const PulseDevices devices(connection, std::make_unique<FakeLidState>());
        int told = 0;
        devices.addDevicesChangedHandler([&] {
            ++told;
            EXPECT_TRUE(devices.all().isEmpty());
        });
        EXPECT_TRUE(devices.all().isEmpty());
        // Long enough for the connection's own retry to fail once more.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(told, 0);
    }
    if (saved.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

} // namespace
