#pragma once

#include "Utilities/CoreAudio/AudioServer.h"

#include <chrono>
#include <functional>
#include <memory>

struct pa_context;
struct pa_threaded_mainloop;

// The process's one connection to the sound server, over a main loop of its
// own thread. It connects on first use and again after the server restarts;
// every wait is bounded, so a missing or stuck server costs at most
// `timeout` and never hangs the caller.
class PulseConnection final : public AudioServer::Queries {
public:
    enum class Facility { source, sink, sinkInput, server };
    enum class Change { added, changed, removed };
    struct Event {
        Facility facility;
        Change change;
        std::uint32_t index;
    };
    // Runs on the connection's own thread with its loop locked: it must not
    // wait, and should only hand the event on.
    using EventHandler = std::function<void(const Event&)>;

    static constexpr std::chrono::milliseconds timeout { 2000 };

    PulseConnection();
    ~PulseConnection() override;
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    static PulseConnection& shared();

    QList<AudioServer::Source> sources() const override;
    QList<AudioServer::Sink> sinks() const override;
    QList<AudioServer::SinkInput> sinkInputs() const override;
    QList<AudioServer::Client> clients() const override;
    std::optional<AudioServer::Defaults> defaults() const override;

    // The sink's mute switch; none when the sink cannot be read.
    std::optional<bool> sinkMute(std::uint32_t index) const;
    // Sets the sink's mute switch; false when the server did not confirm it.
    bool setSinkMute(std::uint32_t index, bool muted) const;

    // Runs `work` with the loop locked and the context ready. Answers false,
    // without running it, when no server answers within `timeout`.
    bool withContext(const std::function<void(pa_context*)>& work) const;
    // Waits with the loop locked (inside `withContext` work) until `done`
    // answers true or `until` passes; the loop signals at each callback.
    bool waitLocked(const std::function<bool()>& done, std::chrono::steady_clock::time_point until) const;
    pa_threaded_mainloop* mainloop() const;
    // The current context, for work on the loop's own thread (event
    // handlers, stream callbacks); null before the first connection.
    pa_context* contextLocked() const;

    // Subscribes to changes of sources, sinks, streams and the defaults; kept
    // across reconnections. A lost server is told as the server's removal.
    int addEventHandler(EventHandler handler);
    void removeEventHandler(int token);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
