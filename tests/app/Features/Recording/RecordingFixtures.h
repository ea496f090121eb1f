#pragma once

#include "Features/Recording/Services/AudioChunk.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

namespace RecordingTest {

using namespace std::chrono_literals;

// A chunk of a 0.5 sine that owns its samples.
struct ToneChunk {
    std::vector<float> samples;
    Recording::AudioChunk chunk;
};

// `frames` frames of a tone starting at `firstFrame` of the tone, captured at
// `captureTime`.
ToneChunk makeTone(const QString& track, int channels, double hertz, long long firstFrame, int frames,
    std::chrono::nanoseconds captureTime);

// The types and ends of a file's top-level boxes, read with a walk of its own.
struct Box {
    QByteArray type;
    qint64 offset = 0;
    qint64 end = 0;
};
std::vector<Box> topLevelBoxes(const QString& path);
int countBoxes(const QString& path, const char* type);

// What `ffmpeg -v error` prints while decoding every stream of `path`.
QByteArray decodeErrors(const QString& path);

// Where the audio of each stream of `path` ends, in seconds.
std::vector<double> streamEnds(const QString& path);

// Runs record_cli with `arguments` (recording into `folder`), kills it
// (SIGKILL) once three whole fragments are written, about 3.5 s in, then
// recovers the folder and checks that the file keeps its "voice" and
// "system" tracks, each 2.4 to 3.6 s long, and decodes without an error.
void expectKilledRecordingRecovers(const QString& folder, const QStringList& arguments);

} // namespace RecordingTest
