#include "RecordingFixtures.h"

#include "TestSupport/MediaFixtures.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace RecordingTest {

ToneChunk makeTone(const QString& track, int channels, double hertz, long long firstFrame, int frames,
    std::chrono::nanoseconds captureTime)
{
    ToneChunk tone;
    tone.samples.resize(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        const double t = double(firstFrame + i) / 48000.0;
        for (int c = 0; c < channels; ++c)
            tone.samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hertz * t));
    }
    tone.chunk.data = reinterpret_cast<std::byte*>(tone.samples.data());
    tone.chunk.byteCount = tone.samples.size() * sizeof(float);
    tone.chunk.track = Recording::TrackID { track };
    tone.chunk.channels = channels;
    tone.chunk.frameCount = frames;
    tone.chunk.captureTime = captureTime;
    return tone;
}

std::vector<Box> topLevelBoxes(const QString& path)
{
    std::vector<Box> boxes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    const QByteArray bytes = file.readAll();
    qint64 offset = 0;
    while (offset + 8 <= bytes.size()) {
        qint64 size = qFromBigEndian<quint32>(bytes.constData() + offset);
        if (size == 1 && offset + 16 <= bytes.size())
            size = static_cast<qint64>(qFromBigEndian<quint64>(bytes.constData() + offset + 8));
        if (size < 8 || offset + size > bytes.size())
            break;
        boxes.push_back({ bytes.mid(offset + 4, 4), offset, offset + size });
        offset += size;
    }
    return boxes;
}

int countBoxes(const QString& path, const char* type)
{
    int count = 0;
    for (const Box& box : topLevelBoxes(path))
        count += box.type == type ? 1 : 0;
    return count;
}

QByteArray decodeErrors(const QString& path)
{
    const auto result = TestSupport::runProgram(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("null"),
            QStringLiteral("-") });
    if (result.exitCode != 0)
        return "ffmpeg exited with " + QByteArray::number(result.exitCode) + ": " + result.err;
    return result.err + result.out;
}

} // namespace RecordingTest
