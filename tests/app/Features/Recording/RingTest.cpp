#include "Features/Recording/Services/Drain.h"
#include "Features/Recording/Services/Levels.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Recording;
using namespace std::chrono_literals;

namespace {

struct Delivered {
    std::mutex mutex;
    std::vector<long long> times;
    std::vector<float> levels;

    Drain::Sink sink()
    {
        return [this](const AudioChunk& chunk) {
            std::lock_guard lock(mutex);
            times.push_back(chunk.captureTime.count());
        };
    }
    Drain::LevelHandler levelHandler()
    {
        return [this](float level) {
            std::lock_guard lock(mutex);
            levels.push_back(level);
        };
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return times.size();
    }
};

std::vector<Health::Event> drainedEvents(Core::Channel<Health::Event> channel)
{
    channel.finish();
    std::vector<Health::Event> events;
    while (auto event = channel.next())
        events.push_back(*event);
    return events;
}

} // namespace

TEST(Ring, AFullRingRefusesOneChunkWithOneOverflowAndTakesMoreAfterADrain)
{
    Delivered delivered;
    Core::Channel<Health::Event> health;
    Drain drain(TrackID { QStringLiteral("system") }, delivered.sink(), {}, health);
    const float frame[2] = { 0.1f, 0.1f };

    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(drain.store(frame, 2, std::chrono::nanoseconds(i))) << i;
    EXPECT_FALSE(drain.store(frame, 2, 256ns));

    drain.drainOnce();
    EXPECT_EQ(delivered.size(), 256u);
    EXPECT_TRUE(drain.store(frame, 2, 257ns));

    const auto events = drainedEvents(health);
    ASSERT_EQ(events.size(), 1u);
    const auto* overflow = std::get_if<Health::BufferOverflow>(&events[0]);
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->track, QStringLiteral("system"));
}

TEST(Ring, ChunksLargerThanASlotAreRefusedEvenWhenEmpty)
{
    const struct {
        std::size_t floats;
        bool stored;
    } cases[] = { { 16384, true }, { 16385, false }, { 0, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floats);
        SPSCRingBuffer ring;
        const std::vector<float> samples(c.floats, 0.25f);
        EXPECT_EQ(ring.push(TrackID { QStringLiteral("voice") }, samples, 1, 0ns), c.stored);
        EXPECT_EQ(ring.front() != nullptr, c.stored);
    }
    SPSCRingBuffer ring;
    const std::vector<float> samples(16384, 0.25f);
    ASSERT_TRUE(ring.push(TrackID { QStringLiteral("voice") }, samples, 2, 5ns));
    const AudioChunk* chunk = ring.front();
    EXPECT_EQ(chunk->byteCount, 65536u);
    EXPECT_EQ(chunk->frameCount, 8192);
    EXPECT_EQ(chunk->channels, 2);
    EXPECT_EQ(chunk->track.rawValue, QStringLiteral("voice"));
    EXPECT_EQ(chunk->captureTime, 5ns);
}

// Whether or not the drain thread got to them, `stop` hands every stored
// chunk to the sink, in order, with one level each.
TEST(Ring, StopWritesEveryChunkStillInTheRing)
{
    for (const bool started : { false, true }) {
        SCOPED_TRACE(started ? "running drain" : "idle drain");
        Delivered delivered;
        Drain drain(TrackID { QStringLiteral("voice") }, delivered.sink(), delivered.levelHandler());
        if (started)
            drain.start();
        const float frame[1] = { 0.5f };
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(drain.store(frame, 1, std::chrono::nanoseconds(i)));
        drain.stop();
        ASSERT_EQ(delivered.times.size(), 200u);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(delivered.times[i], i);
        EXPECT_EQ(delivered.levels.size(), 200u);
    }
}

TEST(Ring, TheDrainThreadWritesWithoutBeingAsked)
{
    Delivered delivered;
    Drain drain(TrackID { QStringLiteral("voice") }, delivered.sink());
    drain.start();
    const float frame[1] = { 0.5f };
    ASSERT_TRUE(drain.store(frame, 1, 1ns));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return delivered.size() == 1; }));
    drain.stop();
}

TEST(Levels, PeakOfAChunkInDecibels)
{
    const struct {
        const char* name;
        std::vector<float> samples;
        std::size_t byteCount;
        float level;
    } cases[] = {
        { "zeros", { 0, 0, 0, 0 }, 16, -160.0f },
        { "full scale", { 0.2f, 1.0f }, 8, 0.0f },
        { "half scale", { 0.5f, 0.1f }, 8, -6.0206f },
        { "negative half", { 0.1f, -0.5f }, 8, -6.0206f },
        { "under four bytes", { 1.0f }, 3, -160.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto samples = c.samples;
        AudioChunk chunk;
        chunk.data = reinterpret_cast<std::byte*>(samples.data());
        chunk.byteCount = c.byteCount;
        chunk.channels = 1;
        EXPECT_NEAR(peakLevel(chunk), c.level, 0.01);
    }
}

TEST(Levels, AChunkTooShortToMeasureIsStillWritten)
{
    Delivered delivered;
    Drain drain(TrackID { QStringLiteral("voice") }, delivered.sink(), delivered.levelHandler());
    ASSERT_TRUE(drain.store({}, 1, 7ns));
    drain.stop();
    ASSERT_EQ(delivered.times, std::vector<long long> { 7 });
    ASSERT_EQ(delivered.levels, std::vector<float> { -160.0f });
}

TEST(Levels, MeanPowerOfAHalfScaleSine)
{
    std::vector<float> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 48000));
    AudioChunk chunk;
    chunk.data = reinterpret_cast<std::byte*>(samples.data());
    chunk.byteCount = samples.size() * sizeof(float);
    chunk.channels = 1;
    EXPECT_NEAR(meanPowerLevel(chunk), -9.03, 0.01);
    EXPECT_NEAR(peakLevel(chunk), -6.02, 0.01);
}
