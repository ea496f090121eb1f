#include "ostrel_ffi/Operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

using namespace OstrelFfi;

namespace {

TEST(Registry, SearchAddsUntilFullAndEqualIsNotAMatch)
{
    EmbeddingManager registry(2);
    const std::vector<float> a = { 1, 0 };
    const std::vector<float> diagonal = { 1, 1 }; // similarity to a: 1/sqrt(2)
    const float threshold = 1.0f / std::sqrt(2.0f);
    ASSERT_FLOAT_EQ(cosineSimilarity(a, diagonal), threshold);

    EXPECT_EQ(registry.searchSpeaker(a, threshold), 1u);
    EXPECT_EQ(registry.searchSpeaker(diagonal, cosineSimilarity(a, diagonal)), 2u);
    EXPECT_EQ(registry.searchSpeaker({ -1, 0.2f }, 0.9f), std::nullopt);
    EXPECT_EQ(registry.searchSpeaker({ 2, 0 }, 0.5f), 1u);

    const auto all = registry.getAllSpeakers();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(1), a);
    EXPECT_EQ(all.at(2), diagonal);
}

TEST(Registry, BestMatchIgnoresThresholdsAndPrefersTheFirstOfEquals)
{
    EmbeddingManager registry(3);
    registry.searchSpeaker({ 1, 0 }, 0.5f);
    registry.searchSpeaker({ 0, 1 }, 0.5f);
    EXPECT_EQ(registry.getBestSpeakerMatch({ -1, -2 }), 1u); // negative similarity still wins
    EXPECT_EQ(registry.getBestSpeakerMatch({ 1, 1 }), 1u);      // equal: the lower id
    EXPECT_EQ(registry.getBestSpeakerMatch({ 0.1f, 1 }), 2u);
    EXPECT_EQ(registry.getAllSpeakers().size(), 2u);
}

TEST(Registry, EmptyOrZeroSizedRegistries)
{
    EmbeddingManager none(0);
    EXPECT_EQ(none.searchSpeaker({ 1, 0 }, 0.0f), std::nullopt);
    EXPECT_TRUE(none.getAllSpeakers().empty());
    try {
        none.getBestSpeakerMatch({ 1, 0 });
        FAIL();
    } catch (const Failure& e) {
        EXPECT_STREQ(e.what(), "no speakers");
    }
}

TEST(Registry, ZeroVectorsNeverWin)
{
    EmbeddingManager registry(1);
    registry.searchSpeaker({ 0, 0 }, 0.0f);
    EXPECT_EQ(registry.getBestSpeakerMatch({ 1, 0 }), 0u);
}

TEST(Registry, DifferentLengthsFaultAndLeaveTheRegistryFaulted)
{
    EmbeddingManager registry(2);
    registry.searchSpeaker({ 1, 0 }, 0.5f);
    EXPECT_THROW(registry.searchSpeaker({ 1, 0, 0 }, 0.5f), InternalFault);
    EXPECT_THROW(registry.getAllSpeakers(), InternalFault);
    EXPECT_THROW(registry.getBestSpeakerMatch({ 1, 0 }), InternalFault);
}

// Three voices, twenty noisy takes each, shuffled: with room for three, each
// voice keeps one id, numbered in order of first appearance; with room for
// two, the third voice to appear goes to the nearer of the first two.
TEST(Registry, ClustersNoisyTakesOfThreeSpeakers)
{
    std::mt19937 random(7);
    std::normal_distribution<float> unit;
    std::vector<int> order;
    std::vector<int> speakers;
    for (int s = 0; s < 3; ++s)
        for (int t = 0; t < 20; ++t)
            speakers.push_back(s);
    std::shuffle(speakers.begin(), speakers.end(), random);
    for (int s : speakers)
        if (std::find(order.begin(), order.end(), s) == order.end())
            order.push_back(s);

    std::vector<std::vector<float>> centres(3, std::vector<float>(512));
    for (auto& c : centres)
        for (auto& v : c)
            v = unit(random);
    // The last voice to appear lies nearer the second than the first.
    for (std::size_t i = 0; i < 512; ++i)
        centres[std::size_t(order[2])][i] = 0.8f * centres[std::size_t(order[1])][i] + 0.6f * centres[std::size_t(order[2])][i];
    std::vector<std::vector<float>> takes;
    for (int s : speakers) {
        auto v = centres[std::size_t(s)];
        for (auto& x : v)
            x += 0.3f * unit(random);
        takes.push_back(v);
    }

    for (std::uint32_t maximum : { 3u, 2u }) {
        EmbeddingManager registry(maximum);
        for (std::size_t i = 0; i < takes.size(); ++i) {
            const auto id = registry.getAllSpeakers().size() == maximum
                ? registry.getBestSpeakerMatch(takes[i])
                : registry.searchSpeaker(takes[i], 0.85f).value_or(0);
            const auto rank = std::uint32_t(std::find(order.begin(), order.end(), speakers[i]) - order.begin());
            const auto expected = maximum == 3 ? rank + 1 : std::min(rank + 1, 2u);
            EXPECT_EQ(id, expected) << "maximum " << maximum << ", take " << i;
        }
    }
}

} // namespace
