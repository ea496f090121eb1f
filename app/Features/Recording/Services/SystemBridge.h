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

// Records what the computer plays into the "system" track, as stereo float
// at 48 kHz, one peak level per chunk:
// - all applications: the monitor of the default output, following the
//   default when it changes (headphones plugged in during a call). A
//   monitor cannot leave one client out, so our own sounds are in it too;
// - one application (its "application.process.binary"): every stream it
//   plays, mixed, each from the moment it appears (a call in a browser goes
//   on while another tab or a notification plays). While it plays nothing
//   the track holds silence; it is never widened to all applications.
// What played before the stop reaches the track.
class SystemBridge {
public:
    SystemBridge(PulseConnection& server, const std::atomic<bool>& isPaused, FileWriter& fileWriter,
        Drain::LevelHandler levels, std::optional<Core::Channel<Health::Event>> health);
    ~SystemBridge();

    SystemBridge(const SystemBridge&) = delete;
    SystemBridge& operator=(const SystemBridge&) = delete;

    // Starts recording `targetApp` (empty: all applications) and returns
    // once audio (or, for an application that plays nothing, silence)
    // flows. Throws `RecordingError`: "No audio server is running", "No
    // audio output to record from", or the server's refusal.
    void start(const QString& targetApp);
    // Ends the stream and writes what is still in the ring. Safe to call
    // twice or before `start`.
    void stop();

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace Recording
