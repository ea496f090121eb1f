#pragma once

namespace Recording {

// Where the single recorder is. `countdown` counts only while waiting for an
// automatic recording.
struct State {
    enum Kind { autoRecordingWaiting, idle, starting, recording, paused, stopping, finished };

    Kind kind = idle;
    int countdown = 0;

    friend bool operator==(const State&, const State&) = default;
};

} // namespace Recording
