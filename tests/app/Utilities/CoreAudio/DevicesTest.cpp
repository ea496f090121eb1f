/*
 * Checks what PulseDevices makes of the server's answers: the transport of a source, the
 * microphones on offer, the default one and the usable outputs. The answers come from a
 * ScriptedServer and the lid from a FakeLidState, so neither a sound server nor a laptop is
 * needed. LidFixture holds one common set of sources, which a test adjusts before it builds its
 * devices. Tests of the built-in check and of change handlers use FakeDevices instead.
 */
#include "ScriptedServer.h"

#include "Utilities/CoreAudio/FakeDevices.h"
#include "Utilities/CoreAudio/PulseDevices.h"

#include <gtest/gtest.h>

namespace {

using Transport = Devices::TransportType;

struct TransportCase {
    const char* formFactor;
    const char* bus;
    bool monitor;
    Transport expected;
};

// The monitor flag outranks the rest: "internal" on "pci" is builtIn, but virtualDevice once the
// source is a monitor. Otherwise "internal" wins over the bus, while "headset" decides nothing and
// leaves "bluetooth" to the bus. A bus with no transport of its own, such as "isa", comes out as
// other.
TEST(PulseDevicesTest, TransportFollowsFormFactorThenBus)
{
    const TransportCase cases[] = {
        { "internal", "pci", false, Transport::builtIn },
        { "internal", "", false, Transport::builtIn },
        { "", "usb", false, Transport::usb },
        { "headset", "bluetooth", false, Transport::bluetooth },
        { "", "pci", false, Transport::pci },
        { "", "firewire", false, Transport::fireWire },
        { "", "isa", false, Transport::other },
        { "webcam", "", false, Transport::unknown },
        { "", "", false, Transport::unknown },
        { "internal", "pci", true, Transport::virtualDevice },
        { "", "", true, Transport::virtualDevice },
    };
    for (const TransportCase& c : cases) {
        AudioServer::Source made = source(QStringLiteral("s"), QStringLiteral("S"), QString::fromLatin1(c.formFactor),
            QString::fromLatin1(c.bus));
        made.isMonitor = c.monitor;
        EXPECT_EQ(PulseDevices::transportOf(made), c.expected)
            << "form factor '" << c.formFactor << "', bus '" << c.bus << "', monitor " << c.monitor;
    }
}

TEST(PulseDevicesTest, TransportOfAnUnknownIdIsUnknown)
{
    ScriptedServer server;
    server.sourceList = { source(QStringLiteral("usbmic"), QStringLiteral("USB"), {}, QStringLiteral("usb")) };
    const PulseDevices devices(server, std::make_unique<FakeLidState>());
    EXPECT_EQ(devices.transportType(QStringLiteral("usbmic")), Transport::usb);
    EXPECT_EQ(devices.transportType(QStringLiteral("gone")), Transport::unknown);
}

TEST(PulseDevicesTest, BuiltInTestTakesTransportOrNameHints)
{
    // Either the transport or a hint in the name is enough. The first id has no hint and passes by
    // its transport alone. "builtin" and "built-in" count in any mix of case, as "BUILTIN" shows,
    // but "AppleHDAEngineInput" counts only in exactly that case. So
    // "applehdaengineinput:1B,0,1,0:1" is refused, while "applehdaengineinput:BUILTIN" passes by
    // the other hint.
    const struct {
        const char* id;
        Transport transport;
        bool builtIn;
    } cases[] = {
        { "alsa_input.pci-0000_00_1f.3.analog-stereo", Transport::builtIn, true },
        { "alsa_input.usb-mic", Transport::usb, false },
        { "x.BuiltInMicrophoneDevice", Transport::unknown, true },
        { "Built-In Mic", Transport::unknown, true },
        { "my-builtin-source", Transport::unknown, true },
        { "AppleHDAEngineInput:1B,0,1,0:1", Transport::unknown, true },
        { "applehdaengineinput:1B,0,1,0:1", Transport::unknown, false },
        { "APPLEHDAENGINEINPUT:1B", Transport::unknown, false },
        { "applehdaengineinput:BUILTIN", Transport::unknown, true },
        { "usb-headset", Transport::unknown, false },
    };
    FakeDevices devices;
    // All transports are set before the first check, so each id is judged while the others are
    // known as well.
    for (const auto& c : cases)
        devices.setTransportType(QString::fromLatin1(c.id), c.transport);
    for (const auto& c : cases)
        EXPECT_EQ(devices.isBuiltInMicrophone(QString::fromLatin1(c.id)), c.builtIn) << c.id;
}

// A laptop's own microphone, a USB one, and an output's monitor.
class LidFixture : public ::testing::Test {
protected:
    LidFixture()
    {
        server.sourceList = {
            monitorOf(QStringLiteral("speakers")),
            source(QStringLiteral("internal"), QStringLiteral("Internal Microphone"), QStringLiteral("internal")),
            source(QStringLiteral("usbmic"), QStringLiteral("USB Microphone"), {}, QStringLiteral("usb")),
        };
        server.defaultNames = { QStringLiteral("internal"), QStringLiteral("speakers") };
    }

    // The lid state is handed over to the devices, while the server stays with the fixture and so
    // outlives them.
    PulseDevices devicesWithLid(bool closed) const
    {
        return PulseDevices(server, std::make_unique<FakeLidState>(closed));
    }

    static QStringList ids(const QList<Devices::Device>& list)
    {
        QStringList made;
        for (const auto& device : list)
            made << device.uniqueId;
        return made;
    }

    ScriptedServer server;
};

TEST_F(LidFixture, OpenLidListsEveryMicrophoneButMonitors)
{
    const PulseDevices devices = devicesWithLid(false);
    EXPECT_EQ(ids(devices.all()), (QStringList { QStringLiteral("internal"), QStringLiteral("usbmic") }));
    EXPECT_EQ(devices.all().first().localizedName, QStringLiteral("Internal Microphone"));
    // The default is optional, and an empty optional equals no device, so this also checks that
    // there is one.
    EXPECT_EQ(devices.defaultDevice(), (Devices::Device { QStringLiteral("internal"), QStringLiteral("Internal Microphone") }));
    EXPECT_FALSE(devices.isLikelyClamshellMode());
}

TEST_F(LidFixture, ClosedLidHidesTheBuiltInAndDefaultsToTheNextMicrophone)
{
    const PulseDevices devices = devicesWithLid(true);
    EXPECT_EQ(ids(devices.all()), QStringList { QStringLiteral("usbmic") });
    ASSERT_TRUE(devices.defaultDevice());
    // The server still names "internal" as its default. As that one is hidden, the choice moves to
    // a microphone that remains, and the monitor listed first is passed over.
    EXPECT_EQ(devices.defaultDevice()->uniqueId, QStringLiteral("usbmic"));
}

TEST_F(LidFixture, ClosedLidWithOnlyTheBuiltInLeavesNoMicrophone)
{
    // Drops the USB microphone, which the fixture lists last; the monitor and the internal
    // microphone stay.
    server.sourceList.removeLast();
    const PulseDevices devices = devicesWithLid(true);
    EXPECT_TRUE(devices.all().isEmpty());
    EXPECT_FALSE(devices.defaultDevice());
}

TEST_F(LidFixture, ClosedLidKeepsAnExternalDefault)
{
    server.defaultNames.source = QStringLiteral("usbmic");
    const PulseDevices devices = devicesWithLid(true);
    EXPECT_EQ(devices.defaultDevice()->uniqueId, QStringLiteral("usbmic"));
}

TEST_F(LidFixture, AMonitorAsDefaultIsStillTheDefault)
{
    server.defaultNames.source = QStringLiteral("speakers.monitor");
    const PulseDevices devices = devicesWithLid(false);
    // The default follows the server's choice even when all() leaves that source out, so callers
    // cannot count on finding the default in the list.
    EXPECT_EQ(devices.defaultDevice()->uniqueId, QStringLiteral("speakers.monitor"));
    EXPECT_FALSE(ids(devices.all()).contains(QStringLiteral("speakers.monitor")));
}

TEST_F(LidFixture, NoServerMeansNoMicrophones)
{
    server.reachable = false;
    const PulseDevices devices = devicesWithLid(false);
    EXPECT_TRUE(devices.all().isEmpty());
    EXPECT_FALSE(devices.defaultDevice());
    // The id is in the scripted list, but an unreachable server answers with none, so the lookup
    // ends as for an unknown id.
    EXPECT_EQ(devices.transportType(QStringLiteral("internal")), Transport::unknown);
}

TEST(OutputListTest, HeadsetSpeakerIsLeftOutWhileItsMicrophoneIsTheDefault)
{
    ScriptedServer server;
    // The card number is what ties an output to a microphone on the same device.
    auto sink = [](const char* name, std::uint32_t card) {
        AudioServer::Sink made;
        made.name = QString::fromLatin1(name);
        made.card = card;
        return made;
    };
    // "null" belongs to no card, and neither does "virtual_in" below. Both carry noIndex, which
    // must not count as sharing a card, or "null" would vanish when "virtual_in" is the default.
    server.sinkList = { sink("speakers", 1), sink("headset_out", 2), sink("null", AudioServer::noIndex) };
    server.sourceList = {
        source(QStringLiteral("internal"), QStringLiteral("Internal"), QStringLiteral("internal"), {}, 1),
        source(QStringLiteral("headset_in"), QStringLiteral("Headset"), {}, QStringLiteral("bluetooth"), 2),
        source(QStringLiteral("virtual_in"), QStringLiteral("Virtual")),
    };
    // An output is left out when its card is that of the default source: "headset_in" is on card 2
    // and removes "headset_out", "internal" is on card 1 and removes "speakers". The rule is the
    // same for any card, not just for headsets.
    const struct {
        const char* defaultSource;
        QStringList expected;
    } cases[] = {
        { "headset_in", { "speakers", "null" } },
        { "internal", { "headset_out", "null" } },
        { "virtual_in", { "speakers", "headset_out", "null" } },
        { "", { "speakers", "headset_out", "null" } },
    };
    for (const auto& c : cases) {
        server.defaultNames.source = QString::fromLatin1(c.defaultSource);
        EXPECT_EQ(Utilities::CoreAudio::allOutputDevices(server), c.expected) << c.defaultSource;
        EXPECT_EQ(Utilities::CoreAudio::allMutableOutputDevices(server), c.expected) << c.defaultSource;
    }
    server.reachable = false;
    EXPECT_TRUE(Utilities::CoreAudio::allOutputDevices(server).isEmpty());
}

TEST(DevicesChangeTest, HandlersHearChangesUntilRemoved)
{
    FakeDevices devices;
    int first = 0;
    int second = 0;
    // The token names this one handler. The first announcement reaches both handlers and the
    // second only the one still registered, hence counts of 1 and 2.
    const int token = devices.addDevicesChangedHandler([&] { ++first; });
    devices.addDevicesChangedHandler([&] { ++second; });
    devices.announceChange();
    devices.removeDevicesChangedHandler(token);
    devices.announceChange();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

} // namespace
