#include "Features/Dictation/Services/Capture.h"

#include "DictationFakes.h"

#include "Core/ManualClock.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <numbers>

namespace {

using Dictation::Capture;
using Chunk = Capture::Chunk;
using DictationTest::FakeSource;

Chunk sine(double amplitude, int count = 1600)
{
    Chunk chunk(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        chunk[static_cast<std::size_t>(i)]
            = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / Capture::sampleRate));
    return chunk;
}

class DictationCapture : public ::testing::Test {
protected:
    std::shared_ptr<FakeSource::State> source = std::make_shared<FakeSource::State>();
    Core::ManualClock clock;
    Capture capture{std::make_unique<FakeSource>(source), clock};

    std::future<bool> startInBackground(std::stop_token stop = {})
    {
        return std::async(std::launch::async, [this, stop] { return capture.start(stop); });
    }
    static bool ready(const std::future<bool>& future)
    {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
};

TEST_F(DictationCapture, TheFirstBufferReleasesStartWhateverItHolds)
{
    auto started = startInBackground();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clock.sleepers() == 1; }));
    // Zeros are audio too: a silent microphone is still a microphone. The
    // clock never moves, so only the buffer can end the wait.
    source->chunks.push(Chunk{0.0f, 0.0f});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ready(started); }));
    EXPECT_TRUE(started.get());
    EXPECT_EQ(capture.stop(), (std::vector<float>{0.0f, 0.0f}));
}

TEST(DictationCaptureStart, GivesUpWithoutAudioAfterOneSecondOrWhenStopped)
{
    enum class End { secondPasses, callerStops, captureStops };
    const QList<std::pair<const char*, End>> cases{
        {"a second passes", End::secondPasses},
        {"the caller stops", End::callerStops},
        {"the capture stops", End::captureStops},
    };
    for (const auto& [name, end] : cases) {
        SCOPED_TRACE(name);
        auto state = std::make_shared<FakeSource::State>();
        Core::ManualClock clock;
        Capture capture(std::make_unique<FakeSource>(state), clock);
        std::stop_source caller;
        auto started = std::async(std::launch::async, [&] { return capture.start(caller.get_token()); });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return clock.sleepers() == 1; }));
        switch (end) {
        case End::secondPasses: clock.advance(Capture::firstBufferWait); break;
        case End::callerStops: caller.request_stop(); break;
        case End::captureStops: capture.stop(); break;
        }
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_FALSE(started.get());
    }
}

TEST_F(DictationCapture, AMicrophoneThatCannotBeOpenedAnswersNoAudioAtOnce)
{
    TestSupport::LogCapture log("Capture");
    source->refuses = true;
    EXPECT_FALSE(capture.start());
    EXPECT_EQ(log.messages(),
        QStringList{QStringLiteral("Unable to create input for device: fake microphone, error: No such entity")});
    EXPECT_TRUE(capture.stop().empty());
}

TEST_F(DictationCapture, StopAnswersEverySampleInOrderAndNoLevelFollows)
{
    auto started = startInBackground();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clock.sleepers() == 1; }));
    Core::Channel<float> levels = capture.levels();
    std::vector<float> heard;

    source->chunks.push(Chunk{0.1f, 0.2f});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ready(started); }));
    heard.push_back(*levels.next());
    source->chunks.push(Chunk{0.3f});
    heard.push_back(*levels.next());
    // Arrives while the capture stops: kept, but no longer metered.
    source->lastOnStop = Chunk{0.4f, 0.5f};

    EXPECT_EQ(capture.stop(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    EXPECT_EQ(levels.next(), std::nullopt);
    EXPECT_EQ(heard.size(), 2u);
}

TEST(DictationCaptureLongest, KeepsNoMoreThanItsLongestAndSaysOnceThatItIsFull)
{
    auto state = std::make_shared<FakeSource::State>();
    Core::ManualClock clock;
    Capture capture(std::make_unique<FakeSource>(state), clock, 5);
    std::atomic<int> fulls = 0;
    capture.onFull([&] { ++fulls; });
    Core::Channel<float> levels = capture.levels();
    state->firstOnStart = Chunk{0.1f, 0.2f};
    ASSERT_TRUE(capture.start());
    EXPECT_TRUE(levels.next().has_value());
    state->chunks.push(Chunk{0.3f, 0.4f, 0.5f, 0.6f});
    state->chunks.push(Chunk{0.7f});

    // The meter ends with what is kept.
    EXPECT_EQ(levels.next(), std::nullopt);
    EXPECT_EQ(capture.stop(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    EXPECT_EQ(fulls.load(), 1);
}

TEST(DictationCaptureLevel, IsTheBufferRmsInDecibelsOfFullScale)
{
    const QList<std::tuple<const char*, Chunk, float>> cases{
        {"full-scale sine", sine(1.0), -3.01f},
        {"half-scale sine", sine(0.5), -9.03f},
        {"full-scale square", Chunk(160, 1.0f), 0.0f},
    };
    for (const auto& [name, chunk, expected] : cases)
        EXPECT_NEAR(Capture::level(chunk), expected, 0.05f) << name;
    EXPECT_EQ(Capture::level(Chunk(160, 0.0f)), -std::numeric_limits<float>::infinity());
}

} // namespace
