#pragma once

#include <QString>

#include <exception>
#include <variant>

namespace Recording {

// How each track of a running recording fares.
struct Health {
    struct Status {
        enum Kind { degraded, failed, ok };

        Kind kind = ok;
        // A short sentence for display; empty for `ok`.
        QString reason;

        static Status makeOk() { return {}; }
        static Status makeDegraded(QString reason) { return { degraded, std::move(reason) }; }
        static Status makeFailed(QString reason) { return { failed, std::move(reason) }; }

        friend bool operator==(const Status&, const Status&) = default;
    };

    // What the capture side and the writer report while recording.
    struct StreamDied {
        std::exception_ptr error;
    };
    struct WriterFailed {
        std::exception_ptr error;
    };
    struct RuntimeError {
        std::exception_ptr error;
    };
    struct DeviceDisconnected { };
    struct TapDied { };
    // A ring was full or a chunk too large; names the track that lost audio.
    struct BufferOverflow {
        QString track;
    };
    struct Interrupted { };
    struct InterruptionEnded { };
    // The disk filled, or the file reached a limit of its size: the writer
    // ended the file whole, and the recording must stop. `message` tells the
    // user why, `status` in the few words the tracks' status shows.
    struct DiskFull {
        QString message;
        QString status = QStringLiteral("Disk full");
    };
    using Event = std::variant<StreamDied, WriterFailed, RuntimeError, DeviceDisconnected, TapDied, BufferOverflow,
        Interrupted, InterruptionEnded, DiskFull>;

    Status voiceStatus;
    Status systemStatus;

    // The health after `event`.
    Health applying(const Event& event) const;

    friend bool operator==(const Health&, const Health&) = default;
};

} // namespace Recording
