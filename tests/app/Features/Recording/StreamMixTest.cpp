#include "Features/Recording/Services/Drain.h"
#include "Features/Recording/Services/PulseRecordStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Recording;
using namespace std::chrono_literals;

namespace {

// The mix of one application's streams, on a clock the test moves: what
// reaches the track, as the file would be given it (stereo frames, each
// chunk at its capture time).
class StreamMixTest : public ::testing::Test {
protected:
    static constexpr int rate = PulseRecordStream::sampleRate;
    static constexpr std::chrono::nanoseconds start = 1000s;

    // `frames` stereo frames of `value` on both channels.
    static std::vector<float> block(std::size_t frames, float value) { return std::vector<float>(frames * 2, value); }
    static std::size_t framesIn(std::chrono::nanoseconds span) { return static_cast<std::size_t>(span.count() * rate / 1'000'000'000); }

    void push(std::uint32_t id, std::size_t frames, float value)
    {
        const auto samples = block(frames, value);
        m_mix.push(id, samples.data(), frames);
    }
    // The left channel of everything stored so far.
    std::vector<float> track()
    {
        m_drain.drainOnce();
        return m_left;
    }

    std::vector<float> m_left;
    std::vector<long long> m_times;
    Drain m_drain { TrackID { QStringLiteral("system") }, [this](const AudioChunk& chunk) {
                       if (m_times.empty())
                           m_times.push_back(chunk.captureTime.count());
                       for (int frame = 0; frame < chunk.frameCount; ++frame)
                           m_left.push_back(chunk.samples()[frame * 2]);
                   } };
    StreamMix m_mix { m_drain, 2 };
};

TEST_F(StreamMixTest, SumsTheStreamsAndHoldsSilenceWhileNonePlays)
{
    m_mix.restart(start);
    // Nothing plays: silence, counted from a cushion before the start.
    m_mix.tick(start + 40ms, false);
    EXPECT_EQ(track(), std::vector<float>(framesIn(40ms), 0.0f));
    EXPECT_EQ(m_times.front(), (start - StreamMix::cushion).count());

    // Two streams deliver a cushion's worth and more: their sum.
    push(1, framesIn(100ms), 0.25f);
    push(2, framesIn(100ms), 0.5f);
    m_mix.tick(start + 140ms, false);
    const auto mixed = track();
    ASSERT_EQ(mixed.size(), framesIn(140ms));
    EXPECT_FLOAT_EQ(mixed.back(), 0.75f);
    // Louder than full scale is held at it.
    push(1, framesIn(100ms), 0.75f);
    push(2, framesIn(100ms), 0.75f);
    m_mix.tick(start + 240ms, false);
    EXPECT_FLOAT_EQ(track().back(), 1.0f);
}

TEST_F(StreamMixTest, AStreamThatEndsIsMixedToItsLastFrame)
{
    m_mix.restart(start);
    push(1, framesIn(100ms), 0.5f);
    m_mix.remove(1);
    // Past its end the track is silent again.
    m_mix.tick(start + 200ms, false);
    const auto mixed = track();
    ASSERT_EQ(mixed.size(), framesIn(200ms));
    std::size_t loud = 0;
    for (float sample : mixed)
        loud += sample == 0.5f ? 1 : 0;
    EXPECT_EQ(loud, framesIn(100ms));
    EXPECT_EQ(mixed.back(), 0.0f);
}

TEST_F(StreamMixTest, APauseDropsWhatPlayedMeanwhileAndAStopFlushesWhatIsHeld)
{
    m_mix.restart(start);
    push(1, framesIn(100ms), 0.5f);
    m_mix.tick(start + 100ms, true);
    EXPECT_TRUE(track().empty()) << "nothing while paused";
    m_mix.tick(start + 120ms, false);
    EXPECT_EQ(track(), std::vector<float>(framesIn(20ms), 0.0f)) << "what played in the pause stays out";

    // At the stop: up to now, then what the cushion still held.
    push(1, framesIn(50ms), 0.5f);
    m_mix.flush(start + 140ms);
    const auto mixed = track();
    ASSERT_EQ(mixed.size(), framesIn(20ms) + framesIn(80ms));
    std::size_t loud = 0;
    for (float sample : mixed)
        loud += sample == 0.5f ? 1 : 0;
    EXPECT_EQ(loud, framesIn(50ms));
}

} // namespace
