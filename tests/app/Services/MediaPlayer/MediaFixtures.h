#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace MediaFixtures {

// Media made for the test in a folder of its own, with ffmpeg.
class Folder {
public:
    Folder();
    QString path(const QString& name) const;

    // A tone of `seconds` at `hertz` and peak `amplitude`, as 32-bit float
    // WAV at `rate` Hz, mono.
    QString tone(const QString& name, double hertz, double seconds, double amplitude = 0.5, int rate = 48000);
    // Runs ffmpeg with `arguments` after the common ones; fails the test on
    // an error.
    void ffmpeg(const QStringList& arguments);
    // A 16-bit mono WAV of `dataSeconds` of silence-free tone at 8 kHz whose
    // header declares `declaredSeconds`.
    QString wavDeclaring(const QString& name, double dataSeconds, double declaredSeconds);
    // 64×48, two seconds: red for the first, blue for the second, with a
    // white square in the top left corner; `rotation` (degrees) is written
    // as the stream's display matrix.
    QString redThenBlueVideo(const QString& name, int rotation = 0);

private:
    QTemporaryDir m_dir;
};

// Power of `hertz` in interleaved stereo float `samples` (left channel)
// between frames `from` and `to`, normalised so a full-scale sine gives 0.25.
double tonePower(const std::vector<float>& samples, double hertz, qint64 from, qint64 to, int rate = 48000);

} // namespace MediaFixtures
