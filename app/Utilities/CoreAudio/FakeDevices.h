/*
 * Holds a capture device list, a default device, per-id transports and a lid flag in plain
 * members, and answers the Devices queries straight from them. The values are independent: closing
 * the lid or setting a transport neither filters the list nor changes the default. The setters run
 * no change handler, so a caller sets the new state first and then calls announceChange.
 */
#pragma once

#include "Utilities/CoreAudio/Devices.h"

#include <QHash>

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
    TransportType transportType(const QString& uniqueId) const override
    {
        // An id that was never given a transport answers unknown, as a missing device does.
        return m_transports.value(uniqueId, TransportType::unknown);
    }
    bool isLikelyClamshellMode() const override { return m_lidClosed; }

    void setDevices(QList<Device> devices) { m_devices = std::move(devices); }
    void setDefaultDevice(std::optional<Device> device) { m_default = std::move(device); }
    void setTransportType(const QString& uniqueId, TransportType type) { m_transports.insert(uniqueId, type); }
    void setLidClosed(bool closed) { m_lidClosed = closed; }
    // Tells the change handlers, as a plugged-in device would.
    void announceChange() const { notifyDevicesChanged(); }

private:
    QList<Device> m_devices;
    std::optional<Device> m_default;
    QHash<QString, TransportType> m_transports;
    bool m_lidClosed = false;
};
