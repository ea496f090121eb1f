#pragma once

#include "Core/Channel.h"
#include "Features/Recording/Models/Health.h"
#include "Features/Recording/Services/Drain.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class PulseConnection;

namespace Recording {

class FileWriter;

// Records one microphone (a source of the sound server, by its name) into
// the "voice" track: mono float at 48 kHz in 20 ms fragments, one level per
// chunk (mean power in dBFS), and the microphone's troubles as health
// events. The server may not move the stream elsewhere: the chosen
// microphone is recorded or none, and its removal is reported as
// `DeviceDisconnected`.
class VoiceBridge {
public:
    VoiceBridge(PulseConnection& server, const std::atomic<bool>& isPaused, FileWriter& fileWriter,
        Drain::LevelHandler levels, std::optional<Core::Channel<Health::Event>> health);
    ~VoiceBridge();

    VoiceBridge(const VoiceBridge&) = delete;
    VoiceBridge& operator=(const VoiceBridge&) = delete;

    // Starts recording `device` and returns once audio flows. Throws
    // `RecordingError` "No audio server is running" without a server (at
    // most after the connection's time limit), or when the server refuses
    // the microphone.
    void start(const QString& device);
    // Ends the stream and writes what is still in the ring. Safe to call
    // twice or before `start`.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Recording
