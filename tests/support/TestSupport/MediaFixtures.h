#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <span>
#include <vector>

namespace TestSupport {

struct ProcessResult {
    int exitCode = -1; // -1 when the program did not start or crashed
    QByteArray out;
    QByteArray err;
};

// Runs `program` to its end, without a shell.
ProcessResult runProgram(const QString& program, const QStringList& arguments);

// Makes the media file `output` with ffmpeg from `arguments` (its inputs and
// options); records a test failure and returns false when ffmpeg fails.
bool makeMedia(const QStringList& arguments, const QString& output);

// The ffmpeg input arguments of a sine tone, or of silence at `hertz` 0.
QStringList tone(int hertz, double seconds, int sampleRate = 44100);

// What ffprobe reports of `path` for `entries` (its -show_entries syntax), as
// its JSON output; records a test failure when ffprobe fails.
QJsonObject ffprobe(const QString& path, const QString& entries);

// The running (not yet reaped) child processes of this test named `name`.
int childProcesses(const QString& name);

// Goertzel power of `hertz` in every `stride`-th sample of `samples` (one
// channel of interleaved audio at `rate` Hz), normalised so a full-scale
// sine gives 0.25.
double tonePower(std::span<const float> samples, std::size_t stride, double hertz, int rate = 48000);

// The first channel of one audio stream of `path`, decoded to float at 48 kHz.
std::vector<float> decodeTrack(const QString& path, int stream);

// Of `candidates`, the frequency with the most power in `samples`.
double strongestTone(const std::vector<float>& samples, const std::vector<double>& candidates);

// The size in bytes of the audio data a WAV file declares, or -1.
qint64 wavDataSize(const QString& path);

// A folder below `root` for the offline recogniser's model: when
// `installed`, holding the files the recogniser looks for (the acoustic
// model's folder, the language model and the dictionary), empty, which is
// enough for its row to be offered but not to recognise anything; else a
// folder that does not exist.
QString recogniserFolder(const QString& root, bool installed);

} // namespace TestSupport
