#pragma once

#include "Features/Recording/Services/AudioChunk.h"

#include <QByteArray>
#include <QString>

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

} // namespace RecordingTest
