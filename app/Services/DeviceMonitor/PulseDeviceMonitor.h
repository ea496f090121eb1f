#pragma once

#include "Services/DeviceMonitor/DeviceMonitor.h"
#include "Utilities/CoreAudio/AudioServer.h"

#include <memory>

class PulseConnection;

// Watches every microphone of the sound server (its sources but the
// outputs' monitors), those plugged in later too, for whether some client
// captures from it. One subscription covers them all.
class PulseDeviceMonitor final : public DeviceMonitor {
public:
    // Changes arrive from `connection` when given; tests call
    // `sourceChanged` themselves.
    explicit PulseDeviceMonitor(const AudioServer::Queries& server, PulseConnection* connection = nullptr);
    ~PulseDeviceMonitor() override;

    void start(Reaction onDeviceActive, Reaction onDeviceInactive) override;
    QHash<QString, bool> states() const override;

    // Main thread: the source with this server index changed, appeared or
    // was removed. Reads its state afresh and reacts only when whether it
    // runs somewhere changed.
    void sourceChanged(std::uint32_t index, bool removed);

private:
    const AudioServer::Queries& m_server;
    PulseConnection* m_connection;
    int m_eventToken = 0;
    bool m_started = false;
    Reaction m_onActive;
    Reaction m_onInactive;
    QHash<QString, bool> m_states;
    // Names by index: a removal tells only the index.
    QHash<std::uint32_t, QString> m_names;
    std::shared_ptr<bool> m_alive;
};
