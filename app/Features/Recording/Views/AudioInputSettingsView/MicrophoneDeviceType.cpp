/*
 * Turns a device's transport into the kind shown to the user, and that kind into a symbol name.
 * Neither switch has a default label, so a compiler that warns about unhandled enumerators will
 * point here when one is added.
 */
#include "Features/Recording/Views/AudioInputSettingsView/MicrophoneDeviceType.h"

MicrophoneDeviceType MicrophoneDeviceType::fromTransport(Devices::TransportType transport)
{
    using Transport = Devices::TransportType;
    switch (transport) {
    case Transport::builtIn:
        return builtIn;
    case Transport::usb:
        return usb;
    case Transport::bluetooth:
        return bluetooth;
    case Transport::airPlay:
        return airPlay;
    case Transport::virtualDevice:
        return virtualDevice;
    case Transport::continuityCaptureWireless:
        return iPhone;
    case Transport::unknown:
    case Transport::aggregate:
    case Transport::pci:
    case Transport::fireWire:
    case Transport::thunderbolt:
    case Transport::hdmi:
    case Transport::displayPort:
    case Transport::other:
        break;
    }
    // Also reached by a number outside the enumeration, which can happen because the row delegate
    // casts an integer from the model.
    return external;
}

QString MicrophoneDeviceType::symbolName() const
{
    switch (m_case) {
    case builtIn:
        return QStringLiteral("laptopcomputer");
    case iPhone:
        return QStringLiteral("iphone");
    case airPlay:
        return QStringLiteral("airplay.audio");
    case bluetooth:
        return QStringLiteral("headphones");
    case usb:
        return QStringLiteral("cable.connector");
    case virtualDevice:
        return QStringLiteral("macwindow");
    case external:
        break;
    }
    // `external` shares this return with any unexpected value, so the name is never empty.
    return QStringLiteral("mic.fill");
}
