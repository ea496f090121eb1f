#include "MediaFixtures.h"

#include "Services/MediaPlayer/AudioDecoder.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include "TestSupport/WaitUntil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using MediaFixtures::tonePower;
using TestSupport::waitUntil;

namespace {

// Heard time over two seconds of wall-clock time, the closest to `expected`
// of up to three tries: a sound server starved by a busy machine plays late
// for a moment, a player on the wrong clock in every try.
double heardOverTwoSeconds(const MediaPlayer& player, double expected)
{
    constexpr double tolerance = 0.15;
    double closest = 0;
    for (int tries = 0; tries < 3 && std::abs(closest - expected) > tolerance; ++tries) {
        const double start = player.position();
        QElapsedTimer wall;
        wall.start();
        waitUntil([&] { return wall.elapsed() >= 2000; });
        const double heard = player.position() - start;
        if (std::abs(heard - expected) < std::abs(closest - expected))
            closest = heard;
    }
    return closest;
}

TEST(SoundOutputTest, PlaysOnTheSoundServersClock)
{
    const QString sink = qEnvironmentVariable("ORVANTA_TEST_SINK");
    if (sink.isEmpty() || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no private sound server";
    MediaFixtures::Folder media;
    // Long enough for every try at both rates.
    const QString tone = media.tone(QStringLiteral("tone.wav"), 440, 20, 0.5);
    const QString recording = media.path(QStringLiteral("heard.wav"));

    QProcess recorder;
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"),
                                                QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                                                QStringLiteral("--channels=2"), QStringLiteral("--file-format=wav"), recording});
    ASSERT_TRUE(recorder.waitForStarted());

    MediaPlayer player(nullptr, QString());
    player.open({QUrl::fromLocalFile(tone)}, false);
    ASSERT_TRUE(waitUntil([&] { return player.isReady(); }));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.position() > 0.05; }));
    EXPECT_TRUE(player.outputNotice().isEmpty()) << player.outputNotice().toStdString();
    EXPECT_NEAR(heardOverTwoSeconds(player, 2.0), 2.0, 0.15);

    player.setRate(1.5f);
    ASSERT_TRUE(waitUntil([&] { return player.position() > 2.2; }));
    EXPECT_NEAR(heardOverTwoSeconds(player, 3.0), 3.0, 0.15);
    player.pause();

    recorder.terminate();
    ASSERT_TRUE(waitUntil([&] { return recorder.state() == QProcess::NotRunning; }));

    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                               QStringLiteral("format=duration"), QStringLiteral("-of"),
                                               QStringLiteral("csv=p=0"), recording});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const double recorded = probe.readAllStandardOutput().trimmed().toDouble();
    EXPECT_GT(recorded, 4.0);

    // What the device played: the tone, at its level and its pitch.
    auto decoder = MediaPlayback::AudioDecoder::open(recording);
    ASSERT_TRUE(decoder);
    std::vector<float> heard(static_cast<size_t>(recorded * 48000) * 2 + 96000);
    heard.resize(static_cast<size_t>(decoder->read(heard.data(), static_cast<qint64>(heard.size() / 2))) * 2);
    float peak = 0;
    for (float s : heard)
        peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.5, 0.05);
    double strongest = 0;
    double strongestShifted = 0;
    for (qint64 from = 0; from + 4800 <= static_cast<qint64>(heard.size() / 2); from += 4800) {
        strongest = std::max(strongest, tonePower(heard, 440, from, from + 4800));
        strongestShifted = std::max(strongestShifted, tonePower(heard, 660, from, from + 4800));
    }
    EXPECT_GT(strongest, 0.04);
    EXPECT_LT(strongestShifted, 0.005);
}

} // namespace
