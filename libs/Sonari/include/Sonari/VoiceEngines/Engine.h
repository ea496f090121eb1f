#pragma once

#include "Sonari/VoiceEngines/Event.h"

#include "Core/Channel.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Sonari::VoiceEngines {

// A speech engine: hands back at once a stream of events for one input and
// does the work on a thread of its own. The stream ends normally when the
// run is done and fails with `Errors` when the run fails; cancelling it
// stops the run at the engine's next check. One engine serves one stream at
// a time: start the next run after the previous stream has ended.
//
// Engines are made with std::make_shared (a run keeps its engine alive).
class Engine : public std::enable_shared_from_this<Engine> {
public:
    virtual ~Engine() = default;

    // 16 kHz mono 32-bit float samples.
    virtual Core::Channel<Event> transcribe(std::vector<float> samples) = 0;

    // An audio file. By default its first channel is read (see
    // `AVFileSampler`) and handed to `transcribe`; the pipeline passes files
    // already converted to 16 kHz mono. A file that cannot be read fails the
    // stream.
    virtual Core::Channel<Event> transcribeFile(const QString& audioFile);

    // The largest file `transcribeFile` takes, in bytes, for an engine that
    // has a limit (a cloud service's upload limit); a caller cuts a longer
    // track into files under it. Nothing for engines without one.
    virtual std::optional<std::int64_t> fileSizeLimit() const { return std::nullopt; }
    // The longest audio `transcribeFile` takes at once, in seconds, for an
    // engine whose answer for longer audio would be cut; a caller cuts a
    // longer track into pieces under it, as for `fileSizeLimit`.
    virtual std::optional<double> pieceDurationLimit() const { return std::nullopt; }
};

} // namespace Sonari::VoiceEngines
