/*
 * Checks how PulseDeviceMonitor turns notices about sources into calls for active and inactive
 * microphones. Editing the scripted server's list tells the monitor nothing by itself; a test
 * changes the list first and then calls sourceChanged(), upon which the monitor reads the source's
 * new state. The callbacks append to one string, so a single comparison checks both their number
 * and their order.
 */
#include "ScriptedServer.h"

#include "Services/DeviceMonitor/PulseDeviceMonitor.h"

#include <gtest/gtest.h>

namespace {

class MonitorFixture : public ::testing::Test {
protected:
    MonitorFixture()
    {
        // This local hides the fixture's member of the same name within the constructor. It is
        // marked as running so that a monitor source mistaken for a microphone would appear in
        // states().
        AudioServer::Source monitor = monitorOf(QStringLiteral("speakers"));
        monitor.index = 0;
        monitor.running = true;
        AudioServer::Source mic = source(QStringLiteral("mic"), QStringLiteral("Microphone"));
        mic.index = 1;
        server.sourceList = { monitor, mic };
    }

    void start()
    {
        monitor.start([this] { reactions += QLatin1Char('A'); }, [this] { reactions += QLatin1Char('I'); });
    }

    // Finds the source by its index, not by its place in the list; an index that is not listed
    // changes nothing.
    void setRunning(std::uint32_t index, bool running)
    {
        for (AudioServer::Source& source : server.sourceList) {
            if (source.index == index)
                source.running = running;
        }
    }

    // Declared before the monitor, which is built from it: members are created in this order and
    // destroyed in reverse.
    ScriptedServer server;
    PulseDeviceMonitor monitor { server };
    QString reactions;
};

TEST_F(MonitorFixture, StartRecordsMicrophonesButNotMonitors)
{
    EXPECT_TRUE(monitor.states().isEmpty());
    setRunning(1, true);
    start();
    EXPECT_EQ(monitor.states(), (QHash<QString, bool> { { QStringLiteral("mic"), true } }));
    // A microphone already running at the start is recorded as active but not called back.
    EXPECT_TRUE(reactions.isEmpty());
}

// The server tells of a source's volume and mute changes as changes of the
// source: only a change of whether it runs somewhere calls back.
TEST_F(MonitorFixture, OnlyAChangeOfRunningCallsBack)
{
    start();
    const struct {
        bool running;
        const char* reactions;
    } steps[] = { { true, "A" }, { true, "A" }, { false, "AI" }, { false, "AI" }, { true, "AIA" } };
    // The string grows only at steps 1, 3 and 5, where running differs from the step before; the
    // repeated values leave it as it was.
    for (const auto& step : steps) {
        setRunning(1, step.running);
        monitor.sourceChanged(1, false);
        EXPECT_EQ(reactions, QString::fromLatin1(step.reactions));
        EXPECT_EQ(monitor.states().value(QStringLiteral("mic")), step.running);
    }
}

TEST_F(MonitorFixture, AFailedReadCountsAsInactive)
{
    setRunning(1, true);
    start();
    server.reachable = false;
    monitor.sourceChanged(1, false);
    EXPECT_EQ(reactions, QStringLiteral("I"));
    // The default of true makes a missing entry fail too: the microphone has to stay listed, as
    // inactive.
    EXPECT_EQ(monitor.states().value(QStringLiteral("mic"), true), false);
}

TEST_F(MonitorFixture, AMicrophonePluggedInLaterIsWatched)
{
    start();
    AudioServer::Source later = source(QStringLiteral("usb"), QStringLiteral("USB"), {}, QStringLiteral("usb"));
    later.index = 7;
    server.sourceList.append(later);
    monitor.sourceChanged(7, false);
    EXPECT_TRUE(reactions.isEmpty()) << "an idle new microphone changes nothing";
    EXPECT_EQ(monitor.states().value(QStringLiteral("usb"), true), false);
    setRunning(7, true);
    monitor.sourceChanged(7, false);
    EXPECT_EQ(reactions, QStringLiteral("A"));
    EXPECT_TRUE(monitor.states().value(QStringLiteral("usb")));
}

TEST_F(MonitorFixture, ARemovedMicrophoneNoLongerCountsAsActive)
{
    setRunning(1, true);
    start();
    server.sourceList.removeLast();
    // The second argument marks a removal; unlike after a failed read, the entry itself has to go.
    monitor.sourceChanged(1, true);
    EXPECT_EQ(reactions, QStringLiteral("I"));
    EXPECT_FALSE(monitor.states().contains(QStringLiteral("mic")));
    // Unknown sources and monitors change nothing.
    monitor.sourceChanged(42, true);
    // Index 0 is the speakers' monitor, which is running and must still not be reported.
    monitor.sourceChanged(0, false);
    EXPECT_EQ(reactions, QStringLiteral("I"));
}

TEST_F(MonitorFixture, ARemovedIdleMicrophoneChangesNothing)
{
    start();
    server.sourceList.removeLast();
    monitor.sourceChanged(1, true);
    // It was not active, so its removal ends nothing and no "I" is due.
    EXPECT_TRUE(reactions.isEmpty());
    EXPECT_FALSE(monitor.states().contains(QStringLiteral("mic")));
}

TEST_F(MonitorFixture, NothingIsReportedBeforeStart)
{
    setRunning(1, true);
    monitor.sourceChanged(1, false);
    EXPECT_TRUE(reactions.isEmpty());
    EXPECT_TRUE(monitor.states().isEmpty());
}

} // namespace
