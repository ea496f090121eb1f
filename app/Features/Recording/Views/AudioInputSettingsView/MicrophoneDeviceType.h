#pragma once

#include "Utilities/CoreAudio/Devices.h"

#include <QString>

// The kind of device a priority-list row shows a symbol for.
class MicrophoneDeviceType {
public:
    enum Case {
        builtIn,
        iPhone,
        airPlay,
        bluetooth,
        usb,
        virtualDevice,
        external,
    };

    constexpr MicrophoneDeviceType(Case value = external)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    // Every way of connecting without a kind of its own is `external`.
    static MicrophoneDeviceType fromTransport(Devices::TransportType transport);
    // The interface symbol of the kind ("laptopcomputer", "mic.fill", …).
    QString symbolName() const;

private:
    Case m_case;
};
