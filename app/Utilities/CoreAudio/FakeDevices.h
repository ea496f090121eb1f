#pragma once

#include "Utilities/CoreAudio/Devices.h"

// A device list set by hand, for tests and for running without an audio
// system.
class FakeDevices : public Devices {
public:
    FakeDevices() = default;
    FakeDevices(QList<Device> devices, std::optional<Device> defaultDevice)
        : m_devices(std::move(devices))
        , m_default(std::move(defaultDevice))
    {
    }

    QList<Device> all() const override { return m_devices; }
    std::optional<Device> defaultDevice() const override { return m_default; }

    void setDevices(QList<Device> devices) { m_devices = std::move(devices); }
    void setDefaultDevice(std::optional<Device> device) { m_default = std::move(device); }

private:
    QList<Device> m_devices;
    std::optional<Device> m_default;
};
