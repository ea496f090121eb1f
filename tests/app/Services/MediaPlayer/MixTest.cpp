/*
 * Tests the mixing engine and the decoder directly, without a player or an output device. A test
 * wraps decoders in tracks whose lengths and offsets count 48 kHz frames, loads them into an
 * engine and renders the timeline block by block into one interleaved stereo buffer. Length, peak
 * and tone power of that buffer are then compared with values worked out from the input.
 */
#include "MediaFixtures.h"

#include "Services/MediaPlayer/AudioDecoder.h"
#include "Services/MediaPlayer/PlaybackEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using MediaFixtures::tonePower;
using namespace MediaPlayback;

namespace {

class MixTest : public ::testing::Test {
protected:
    // Length and offset are taken from the caller, not read from the file, so they must match the
    // tone that was made. An offset of 2 s becomes frame 96000.
    Track track(const QString& path, double seconds, double offset = 0)
    {
        Track t;
        t.decoder = AudioDecoder::open(path);
        EXPECT_TRUE(t.decoder);
        t.durationFrames = static_cast<qint64>(std::llround(seconds * 48000));
        t.offsetFrames = static_cast<qint64>(std::llround(offset * 48000));
        return t;
    }

    // Renders the whole timeline from its start, as an output would pull it.
    std::vector<float> renderAll(PlaybackEngine& engine, double rate, float gain = 1.0f)
    {
        engine.setGain(gain);
        engine.begin(0, rate);
        std::vector<float> all;
        std::vector<float> block(1000 * 2);
        // The bound keeps a render that never comes up short from hanging the test; it allows 100
        // million frames, about 35 minutes.
        for (int guard = 0; guard < 100000; ++guard) {
            const qint64 content = engine.render(block.data(), 1000);
            // Only the frames reported as content are kept, so the size of the result is the
            // rendered length. A block with fewer than 1000 marks the end: 6 s at rate 1 takes 288
            // full blocks and one empty one.
            all.insert(all.end(), block.begin(), block.begin() + content * 2);
            if (content < 1000)
                break;
        }
        return all;
    }

    MediaFixtures::Folder media;
};

TEST_F(MixTest, EndAlignedTrackEntersOnItsOffset)
{
    std::vector<Track> tracks;
    tracks.push_back(track(media.tone(QStringLiteral("a.wav"), 440, 6), 6));
    tracks.push_back(track(media.tone(QStringLiteral("b.wav"), 660, 4), 4, 2));
    PlaybackEngine engine;
    engine.load(std::move(tracks));
    const auto samples = renderAll(engine, 1.0);
    ASSERT_EQ(samples.size(), 6u * 48000 * 2);
    // The first 5 ms window where 660 Hz sounds.
    qint64 onset = -1;
    // The window advances 1 ms at a time, and its end is taken as the onset, since the tone may
    // fill only the last part of the first window that passes.
    for (qint64 from = 0; from + 240 <= 6 * 48000; from += 48) {
        if (tonePower(samples, 660, from, from + 240) > 0.01) {
            onset = from + 240;
            break;
        }
    }
    ASSERT_GE(onset, 0);
    EXPECT_NEAR(onset / 48000.0, 2.0, 0.010);
    EXPECT_GT(tonePower(samples, 440, 0, 48000), 0.03);
}

TEST_F(MixTest, GainScalesAndTheSumIsClipped)
{
    struct Case {
        double amplitude;
        float gain;
        double peak;
    };
    // The peaks are amplitude times gain: 0.6 and 0.25, while 0.9 * 1.5 = 1.35 is cut to 1.0. Each
    // pass overwrites g.wav after the previous engine and its decoder have gone out of scope.
    for (const Case c : {Case{0.5, 1.2f, 0.6}, Case{0.5, 0.5f, 0.25}, Case{0.9, 1.5f, 1.0}}) {
        std::vector<Track> tracks;
        tracks.push_back(track(media.tone(QStringLiteral("g.wav"), 440, 1, c.amplitude), 1));
        PlaybackEngine engine;
        engine.load(std::move(tracks));
        const auto samples = renderAll(engine, 1.0, c.gain);
        float peak = 0;
        for (float s : samples)
            peak = std::max(peak, std::abs(s));
        EXPECT_NEAR(peak, c.peak, 0.002) << "gain " << c.gain;
    }
}

TEST_F(MixTest, RateChangesLengthButNotPitch)
{
    struct Case {
        double rate;
        double seconds;
    };
    const QString tone = media.tone(QStringLiteral("r.wav"), 440, 6);
    // The output lasts 6 s divided by the rate, within 2 percent.
    for (const Case c : {Case{1.5, 4.0}, Case{0.5, 12.0}, Case{1.0, 6.0}}) {
        std::vector<Track> tracks;
        tracks.push_back(track(tone, 6));
        PlaybackEngine engine;
        engine.load(std::move(tracks));
        const auto samples = renderAll(engine, c.rate);
        const double seconds = samples.size() / 2 / 48000.0;
        EXPECT_NEAR(seconds, c.seconds, c.seconds * 0.02) << "rate " << c.rate;
        // The size counts floats, two to a frame, so a quarter of it is the middle frame.
        const qint64 middle = static_cast<qint64>(samples.size() / 4);
        EXPECT_GT(tonePower(samples, 440, middle, middle + 9600), 0.03) << "rate " << c.rate;
        // A shifted pitch would show at 660 or 220 Hz. At rate 1 this frequency is the tone
        // itself, so the factor 0 switches the check off.
        EXPECT_LT(tonePower(samples, 440 * c.rate, middle, middle + 9600) * (c.rate == 1.0 ? 0 : 1), 0.003);
    }
}

TEST_F(MixTest, DecoderSeeksToTheExactFrame)
{
    // A 44.1 kHz file read at 48 kHz: a read after a seek equals the same
    // stretch read straight through.
    auto decoder = AudioDecoder::open(media.tone(QStringLiteral("s.wav"), 1000, 3, 0.5, 44100));
    ASSERT_TRUE(decoder);
    std::vector<float> straight(48000 * 2 * 2);
    ASSERT_EQ(decoder->read(straight.data(), 96000), 96000);
    // The order covers seeks backward, forward and back to the very start.
    for (qint64 at : {qint64(12345), qint64(60000), qint64(0)}) {
        decoder->seek(at);
        std::vector<float> block(2000);
        ASSERT_EQ(decoder->read(block.data(), 1000), 1000);
        double worst = 0;
        for (size_t i = 0; i < block.size(); ++i)
            worst = std::max(worst, std::abs(double(block[i]) - straight[size_t(at * 2) + i]));
        // At 1000 Hz and peak 0.5, being one frame off changes a sample by up to about 0.065, so
        // this limit catches even that.
        EXPECT_LT(worst, 0.02) << "at " << at;
    }
    // Only 100 frames remain from here, so the read must come back short; two frames of slack
    // allow for resampling at the end.
    decoder->seek(3 * 48000 - 100);
    std::vector<float> tail(1000 * 2);
    EXPECT_NEAR(double(decoder->read(tail.data(), 1000)), 100.0, 2.0);
}

} // namespace
