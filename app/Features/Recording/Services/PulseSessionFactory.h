#pragma once

#include "Features/Recording/Models/Session.h"

class PulseConnection;

namespace Recording {

// Recordings of the sound server: the MPEG-4 file writer, the microphone and
// system-audio bridges, and the shared device list.
class PulseSessionFactory final : public Session::Factory {
public:
    explicit PulseSessionFactory(PulseConnection& server);

    std::unique_ptr<Session::Writer> makeWriter(
        const QString& directory, const QString& prefix, Core::Channel<Health::Event> health) override;
    std::unique_ptr<Session::Bridge> makeVoiceBridge(const BridgeInputs& inputs) override;
    std::unique_ptr<Session::Bridge> makeSystemBridge(const BridgeInputs& inputs) override;
    const Devices& devices() const override;

private:
    PulseConnection& m_server;
};

} // namespace Recording
