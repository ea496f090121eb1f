#pragma once

#include "Processing/Media/FfmpegProgram.h"
#include "Processing/Transcoder/TranscoderError.h"

#include "Core/Channel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>
#include <variant>

// What one probe of a media file learns.
struct MediaProperties {
    // Milliseconds: the probed seconds times 1000.
    double duration = 0;
    double durationSec = 0;
    // The file's name with its extension.
    QString name;
};

// One progress report of a conversion.
struct TranscoderProgress {
    QString name; // the source's name, as probed
    QString path; // the source
    QString target; // the file being written
    qint8 progress = 0; // percent converted, 0 to 100
    bool done = false; // true in the last report only

    friend bool operator==(const TranscoderProgress&, const TranscoderProgress&) = default;
};

// The one place that runs FFmpeg: each operation builds one command and runs
// the `ffmpeg` program with it, on its own, so that cancelling one operation
// stops only its own execution.
class Transcoder {
public:
    // The noise level in decibels below which audio counts as silence.
    struct NoiseSensitivity {
        int value = 0;
        friend bool operator==(const NoiseSensitivity&, const NoiseSensitivity&) = default;
    };
    using Config = std::variant<NoiseSensitivity>;

    // Silence detection and the spans between silences.
    struct Silence;

    struct Conversion {
        // Reports at every multiple of 7 percent reached, then one marked
        // done; ends with a `TranscoderError` when the conversion fails.
        // Cancelling it stops this conversion's ffmpeg run.
        Core::Channel<TranscoderProgress> progress;
        QString destination;
    };

    // Converts the first audio stream of `source` into a 16 kHz, mono,
    // 16-bit PCM WAV file at `destination`, removing a file already there.
    static Conversion transcode(const QString& source, const QString& destination);
    // As above for the audio stream `track` (counted among the source's
    // audio streams); an existing destination is the caller's to remove.
    static Conversion transcode(const QString& source, const QString& destination, int track);

    // The duration of the file at `path`; throws `probeFail`.
    static MediaProperties probe(const QString& path);

    // Copies the range of `source` from `fromSecond` to `toSecond` into
    // `destination`, without re-encoding; returns the destination. Throws
    // `sessionFail`, or `Core::CancelledError` (starting nothing) when `stop`
    // is already raised; a stop while ffmpeg runs ends it with `sessionFail`.
    static QString chunk(const QString& source, const QString& destination, double fromSecond, double toSecond,
        std::stop_token stop = {});
    // Repacks separately downloaded audio and video into one file, copying
    // the streams. Throws as `chunk` does.
    static void combineAudioVideo(const QStringList& inputs, const QString& output, std::stop_token stop = {});
    // Mixes every audio stream of every input, in stereo, into one audio
    // file, whose extension names its format. An input the in-process probe
    // cannot read joins with its first audio stream, as ffmpeg may read it
    // all the same. Throws as `chunk` does, also when no input holds audio.
    static void exportAudio(const QStringList& inputs, const QString& output, std::stop_token stop = {});

    // The percentage of the conversion steps that a conversion reports.
    class ProgressSteps {
    public:
        explicit ProgressSteps(double durationMilliseconds)
            : m_duration(durationMilliseconds)
        {
        }
        // Percent of the probed duration at `milliseconds`, within 0..100.
        qint8 percentAt(double milliseconds) const;
        // The percentage to report for a statistics report at
        // `milliseconds`: only multiples of 7, each once.
        std::optional<qint8> next(double milliseconds);

    private:
        double m_duration;
        std::optional<qint8> m_last;
    };
};

// The ffmpeg commands of the transcoder, each a list of arguments in which
// every path is exactly one argument (absolute, through the file protocol),
// whatever characters it holds.
namespace Cmd {

QStringList samples(const QString& source, const QString& destination, int track);
QStringList chunk(const QString& source, const QString& destination, double fromSecond, double toSecond);
// Every source mixed in stereo (see `Media::mixInputs`).
QStringList exportAudio(const QList<Media::MixSource>& sources, const QString& output);
QStringList repackDownloads(const QStringList& inputs, const QString& output);

namespace Silence {
// The shortest quiet stretch, in seconds, that the detection reports.
inline constexpr int shortestSilenceSeconds = 3;
QStringList detect(const QString& path, const QList<Transcoder::Config>& config);
} // namespace Silence

// The shortest decimal text that reads back as `value`, with at least one
// decimal ("12.5", "3.0").
QString decimal(double value);

} // namespace Cmd
