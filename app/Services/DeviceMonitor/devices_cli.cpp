// Lists the sound server's capture devices and outputs as the application
// sees them, or watches which microphones are in use.
//   devices_cli list
//   devices_cli monitor     (until interrupted)
#include "Services/DeviceMonitor/PulseDeviceMonitor.h"
#include "Utilities/CoreAudio/PulseConnection.h"
#include "Utilities/CoreAudio/PulseDevices.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// There is no default case, so a compiler that checks switches can point at an enumerator added
// without a name; the return after the switch covers a value outside the enumeration.
const char* transportName(Devices::TransportType type)
{
    using T = Devices::TransportType;
    switch (type) {
    case T::unknown: return "unknown";
    case T::builtIn: return "built-in";
    case T::usb: return "usb";
    case T::bluetooth: return "bluetooth";
    case T::airPlay: return "airplay";
    case T::virtualDevice: return "virtual";
    case T::aggregate: return "aggregate";
    case T::pci: return "pci";
    case T::fireWire: return "firewire";
    case T::thunderbolt: return "thunderbolt";
    case T::hdmi: return "hdmi";
    case T::displayPort: return "displayport";
    case T::continuityCaptureWireless: return "wireless";
    case T::other: return "other";
    }
    return "unknown";
}

int list(const PulseDevices& devices)
{
    QTextStream out(stdout);
    // May be empty, in which case no input line gets the trailing "default" column.
    const auto chosen = devices.defaultDevice();
    for (const Devices::Device& device : devices.all()) {
        out << "input\t" << device.uniqueId << '\t' << device.localizedName << '\t'
            << transportName(devices.transportType(device.uniqueId));
        if (chosen && chosen->uniqueId == device.uniqueId)
            out << "\tdefault";
        out << '\n';
    }
    for (const QString& output : Utilities::CoreAudio::allOutputDevices(PulseConnection::shared()))
        out << "output\t" << output << '\n';
    return 0;
}

// Prints "active NAME" or "inactive NAME" whenever a source's use changes,
// until killed.
int monitor(QCoreApplication& app)
{
    PulseDeviceMonitor watcher(PulseConnection::shared(), &PulseConnection::shared());
    // The states as last reported, so a change prints once. A source missing from it counts as
    // inactive: one first seen idle prints nothing, one first seen in use prints "active".
    QHash<QString, bool> shown;
    auto report = [&] {
        const QHash<QString, bool> now = watcher.states();
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (shown.value(it.key(), false) != it.value())
                std::printf("%s %s\n", it.value() ? "active" : "inactive", qUtf8Printable(it.key()));
        }
        // A source that vanished while in use is absent from the new states, so the loop above
        // cannot notice its end.
        for (auto it = shown.begin(); it != shown.end(); ++it) {
            if (it.value() && !now.contains(it.key()))
                std::printf("inactive %s\n", qUtf8Printable(it.key()));
        }
        shown = now;
        // Output to a pipe is buffered in blocks, so without the flush a reader would see changes
        // late.
        std::fflush(stdout);
    };
    // The lambda refers to locals of this function, which stay alive while exec() below keeps
    // running.
    watcher.start(report, report);
    // Prints the sources already in use; if start has reported them, the comparison with shown
    // keeps them from printing twice.
    report();
    std::printf("watching %d sources\n", int(watcher.states().size()));
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    PulseDevices devices(PulseConnection::shared(), std::make_unique<UPowerLidState>());
    // The whole list is compared, so an extra argument leads to the usage text.
    if (arguments == QStringList { QStringLiteral("list") })
        return list(devices);
    if (arguments == QStringList { QStringLiteral("monitor") })
        return monitor(app);
    std::fprintf(stderr, "usage: devices_cli list | monitor\n");
    return 2;
}
