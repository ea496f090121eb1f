#pragma once

#include "Utilities/Media/MediaStreams.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Media {

// How one run of the ffmpeg program ended.
struct FfmpegOutcome {
    enum class End {
        Exited, // ffmpeg ended by itself; see exitCode
        Crashed, // ffmpeg was killed by a signal it did not ask for
        Cancelled, // the caller stopped it
        NotStarted, // the program could not be started; see startError
    };
    End end = End::NotStarted;
    int exitCode = -1;
    QString startError;
    // Every line ffmpeg logged, in order, joined with line feeds.
    QString log;
    // The output time of its last statistics report, in seconds.
    std::optional<double> lastSeconds;

    bool succeeded() const { return end == End::Exited && exitCode == 0; }
    // The last line of the log: ffmpeg's reason when it fails.
    QString lastLogLine() const;
    // How the run ended, in words for the log.
    QString state() const;
};

struct FfmpegCallbacks {
    // Each statistics report: the output time reached, in seconds.
    std::function<void(double seconds)> onProgress;
    // Each line ffmpeg logs, as it comes; all of them before the run ends.
    std::function<void(const QString& line)> onLog;
    // Every 100 ms while ffmpeg runs.
    std::function<void()> onTick;
};

// The options the runner puts before a command: no reading from the
// terminal, and statistics on the standard output for the progress.
QStringList ffmpegRunnerOptions();

// Runs the `ffmpeg` program (no shell) with the runner's options and then
// `arguments`, and blocks until it ends. `cancelled` is asked every 100 ms;
// when it answers true, this one run is killed and reaped before the call
// returns. The callbacks run on the calling thread.
FfmpegOutcome runFfmpeg(
    const QStringList& arguments, const std::function<bool()>& cancelled, const FfmpegCallbacks& callbacks = {});

// A path as one ffmpeg argument: absolute and through the file protocol, so
// that no part of a name is read as another protocol or as an option.
QString ffmpegFileArgument(const QString& path);

// The filter that mixes `inputs` audio streams at time zero (the longest
// decides the length) with each at its own level (`amix` alone would divide
// them by their number), and a limiter that keeps the sum from clipping
// without touching what stays below full scale.
QString levelKeepingMix(qsizetype inputs);

// One audio stream to mix: the file it is in and the stream, chosen by its
// position among the file's audio streams; its channels and layout, where
// known, decide how it joins the mix.
struct MixSource {
    QString path;
    AudioStream stream;
};

// A channel layout of a mix, by the name ffmpeg's filters know it by.
struct MixLayout {
    QString name;
    int channels = 0;

    static MixLayout stereo() { return {QStringLiteral("stereo"), 2}; }
};

// The ffmpeg arguments (inputs, filter graph and mapping, no output) that mix
// `sources` at time zero with `levelKeepingMix`, as long as the longest of
// them. Every source is opened as an input of its own: ffmpeg's `amix` ends
// with the shortest of several streams read through one input, which cut the
// mix of a file's long first track and short second one to the short one.
// Each source is brought to `layout` (a mono one to the front pair at its own
// level: ffmpeg's own upmix would lower it by 3 dB); without a layout they
// keep their own. A lone source that needs no conversion is copied through
// no filter at all.
QStringList mixInputs(const QList<MixSource>& sources, const std::optional<MixLayout>& layout);

} // namespace Media
