#pragma once

#include <QString>
#include <QStringList>

#include <utility>

// Speaker-model fixtures made by make_speaker_models.py and shared by the
// tests of one build: an energy segmentation graph, an embedding graph that
// points the two test voices apart, and one that gives empty embeddings.
namespace SpeakerTesting {

// A "voice": a tone around `hertz` whose pitch swings four times a second,
// so that the filter-bank bands near it move as speech does; 0 is silence.
struct Turn {
    int hertz = 0;
    double seconds = 0;
};
constexpr int voiceA = 300;
constexpr int voiceB = 3000;
// Closer to B than to A.
constexpr int voiceC = 2500;

// The folder holding energy.onnx, voices.onnx (centred between A and B) and
// empty.onnx, made once per build tree.
QString modelFixtures();

// ffmpeg arguments (inputs and filter) that lay the turns end to end as one
// mono 16 kHz stream; the caller adds the output file.
QStringList turns(const QList<Turn>& turns);

// Writes to `path` a valid model file of one operator our inference does
// not run.
void writeUnsupportedModel(const QString& path);

// Copies the fixtures into the models folder under the two model file names.
void installModels(const QString& segmentation = QStringLiteral("energy.onnx"),
    const QString& embedding = QStringLiteral("voices.onnx"));
// Removes both model files from the models folder.
void removeModels();

} // namespace SpeakerTesting
