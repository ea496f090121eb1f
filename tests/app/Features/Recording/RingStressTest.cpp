#include "Features/Recording/Services/SPSCRingBuffer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Recording;

// A capture thread and a drain thread pass a million numbered chunks through
// a full-size ring; the drain must see every one, in order. Also built with
// the thread sanitizer, which checks the ordering of the two indices.
TEST(RingStress, TwoThreadsPassAMillionChunksInOrder)
{
    constexpr int total = 1'000'000;
    SPSCRingBuffer ring;
    const TrackID track { QStringLiteral("system") };

    std::jthread producer([&] {
        float frame[2] = {};
        for (int i = 0; i < total;) {
            frame[0] = static_cast<float>(i);
            frame[1] = static_cast<float>(-i);
            if (ring.push(track, frame, 2, std::chrono::nanoseconds(i)))
                ++i;
            else
                std::this_thread::yield();
        }
    });

    int expected = 0;
    int outOfOrder = 0;
    while (expected < total) {
        const AudioChunk* chunk = ring.front();
        if (!chunk) {
            std::this_thread::yield();
            continue;
        }
        if (chunk->frameCount != 1 || chunk->samples()[0] != static_cast<float>(expected)
            || chunk->samples()[1] != static_cast<float>(-expected) || chunk->captureTime.count() != expected)
            ++outOfOrder;
        ring.pop();
        ++expected;
    }
    producer.join();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(ring.front(), nullptr);
}
