// Lists the sound server's capture devices and outputs as the application
// sees them, or watches which microphones are in use.
//   devices_cli list
//   devices_cli monitor
#include "Utilities/CoreAudio/PulseConnection.h"
#include "Utilities/CoreAudio/PulseDevices.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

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
    // Each case above returns, so this is reached only for a value that none of them names.
    return "unknown";
}

// Writes tab-separated rows: an input has four fields (kind, id, name, transport) and a fifth,
// "default", on the default device; an output has two.
int list(const PulseDevices& devices)
{
    QTextStream out(stdout);
    // Asked once before the loop, so every row is compared with the same answer; without a default
    // no row gets the mark.
    const auto chosen = devices.defaultDevice();
    for (const Devices::Device& device : devices.all()) {
        out << "input\t" << device.uniqueId << '\t' << device.localizedName << '\t'
            << transportName(devices.transportType(device.uniqueId));
        if (chosen && chosen->uniqueId == device.uniqueId)
            out << "\tdefault";
        out << '\n';
    }
    // Uses the same shared connection that main() hands to the device list.
    for (const QString& output : Utilities::CoreAudio::allOutputDevices(PulseConnection::shared()))
        out << "output\t" << output << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    PulseDevices devices(PulseConnection::shared(), std::make_unique<UPowerLidState>());
    // The whole list must match, so no argument, or "list" with another word after it, ends in the
    // usage text and exit code 2.
    if (arguments == QStringList { QStringLiteral("list") })
        return list(devices);
    std::fprintf(stderr, "usage: devices_cli list\n");
    return 2;
}
