#include "RecordingFixtures.h"

#include "Features/Recording/Services/FileWriter.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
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

// From the packets: a header may still name the length of the whole
// recording.
std::vector<double> streamEnds(const QString& path)
{
    std::vector<double> ends;
    const QJsonArray packets = TestSupport::ffprobe(path, QStringLiteral("packet=stream_index,pts_time,duration_time"))
                                   .value(QStringLiteral("packets"))
                                   .toArray();
    for (const QJsonValue& value : packets) {
        const QJsonObject packet = value.toObject();
        const auto index = static_cast<std::size_t>(packet.value(QStringLiteral("stream_index")).toInt());
        if (ends.size() <= index)
            ends.resize(index + 1);
        ends[index] = std::max(ends[index],
            packet.value(QStringLiteral("pts_time")).toString().toDouble() + packet.value(QStringLiteral("duration_time")).toString().toDouble());
    }
    return ends;
}

void expectKilledRecordingRecovers(const QString& folder, const QStringList& arguments)
{
    QProcess recorder;
    recorder.start(QStringLiteral(RECORD_CLI), arguments);
    ASSERT_TRUE(recorder.waitForStarted());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.canReadLine(); }));
    const QString path = QString::fromUtf8(recorder.readLine()).trimmed();
    ASSERT_TRUE(QFile::exists(Recording::FileWriter::markerPath(path)));

    // Three whole fragments hold about three seconds. The newest fragment's
    // header may be on disk before its samples, so the fourth's is awaited:
    // it may be torn when the recorder dies.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return countBoxes(path, "moof") >= 4; }, std::chrono::seconds(30)))
        << recorder.readAllStandardError().constData();
    recorder.kill();
    ASSERT_TRUE(recorder.waitForFinished());
    // On a busy machine more fragments may have been written before the kill
    // landed; each holds about a second.
    const double latest = std::max(4, countBoxes(path, "moof")) + 0.6;

    const auto recovered = TestSupport::runProgram(QStringLiteral(RECORD_CLI), { QStringLiteral("--recover"), folder });
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err.constData();
    EXPECT_FALSE(QFile::exists(Recording::FileWriter::markerPath(path)));

    const QJsonArray streams = TestSupport::ffprobe(path, QStringLiteral("stream=codec_name:stream_tags=handler_name"))
                                   .value(QStringLiteral("streams"))
                                   .toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams.at(0).toObject().value(QStringLiteral("tags")).toObject().value(QStringLiteral("handler_name")).toString(),
        QStringLiteral("voice"));
    EXPECT_EQ(streams.at(1).toObject().value(QStringLiteral("tags")).toObject().value(QStringLiteral("handler_name")).toString(),
        QStringLiteral("system"));
    const auto ends = streamEnds(path);
    ASSERT_EQ(ends.size(), 2u);
    for (double end : ends) {
        EXPECT_GE(end, 2.4);
        EXPECT_LE(end, latest);
    }
    EXPECT_EQ(decodeErrors(path), QByteArray());
}

} // namespace RecordingTest
