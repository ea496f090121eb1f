#pragma once

#include "Utilities/CoreAudio/AudioServer.h"
#include "Utilities/CoreAudio/Devices.h"
#include "Utilities/CoreAudio/LidState.h"

#include <memory>

class PulseConnection;

// The capture devices as the sound server lists them: every source, its
// name as the unique id and its description as the shown name. An output's
// monitor counts as a virtual device.
class PulseDevices final : public Devices {
public:
    // Watches `connection` for changes when given; tests pass only queries.
    PulseDevices(const AudioServer::Queries& server, std::unique_ptr<LidState> lid, PulseConnection* connection = nullptr);
    ~PulseDevices() override;

    QList<Device> all() const override;
    std::optional<Device> defaultDevice() const override;
    TransportType transportType(const QString& uniqueId) const override;
    bool isLikelyClamshellMode() const override;

    static TransportType transportOf(const AudioServer::Source& source);

private:
    const AudioServer::Queries& m_server;
    std::unique_ptr<LidState> m_lid;
    PulseConnection* m_connection;
    int m_eventToken = 0;
    std::shared_ptr<bool> m_alive;
};

namespace Utilities::CoreAudio {

// The outputs (sink names) dictation may mute: every sink but one on the
// card of the default input while that is the default, so a headset's
// speaker stays on while its microphone is in use.
QStringList allOutputDevices(const AudioServer::Queries& server);
// The server can mute every sink, so this is the same list.
QStringList allMutableOutputDevices(const AudioServer::Queries& server);

} // namespace Utilities::CoreAudio
