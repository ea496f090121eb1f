#pragma once

#include "WhisperRuntime/WhisperRuntime.h"

#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

// A small model whose decoder says what the test wants: its blocks add
// nothing (their output projections are zero), so the decoder's state at a
// position is the token embedding plus the positional embedding, and each
// positional embedding points strongly at the token the test scripts for
// that position. The encoder is random; the audio does not matter.
namespace ScriptedModel {

// Token ids of the fixture vocabulary (multilingual layout).
inline const std::vector<std::string> words{" Hello", " wonder", "ful", " world", " Again", " la", " hi"};
inline constexpr WhisperRuntime::Token hello = 256, wonder = 257, ful = 258, world = 259, again = 260, la = 261,
                                       hi = 262;
inline constexpr WhisperRuntime::Token endOfText = 50257, german = 50261, timestampBegin = 50364;
inline constexpr WhisperRuntime::Token timestamp(double seconds)
{
    return timestampBegin + WhisperRuntime::Token(seconds * 50.0 + 0.5);
}

inline constexpr int textContext = 64;
inline constexpr int width = 64;

// Position -> token it produces; positions not listed end the text.
using Script = std::map<int, WhisperRuntime::Token>;

// Decoding starts at position 2 (after start, language and task); the
// first window of the model says:
//   <|0.00|> Hello wonderful world. <|1.50|><|1.50|> Again <|3.00|><|3.00|> <eot>
// The pair of timestamps at the end opens a segment that the window does not
// finish, so the next window starts at 3 s.
inline Script standardScript()
{
    return {{0, german}, {2, timestamp(0.0)}, {3, hello}, {4, wonder}, {5, ful}, {6, world}, {7, '.'},
        {8, timestamp(1.5)}, {9, timestamp(1.5)}, {10, again}, {11, timestamp(3.0)}, {12, timestamp(3.0)},
        {13, endOfText}};
}

// Positions where a second token is as likely as the scripted one.
using Forks = std::map<int, WhisperRuntime::Token>;

// With `quiet` false the decoder's blocks keep their random weights: the
// script still leads, but every probability depends a little on the
// earlier tokens through the attention caches.
inline std::vector<std::uint8_t> build(const Script& script, WhisperRuntime::Token otherwise = endOfText,
    const Forks& forks = {}, bool quiet = true, int contextLength = textContext)
{
    using namespace WhisperRuntimeTestSupport;
    RandomModelOptions options;
    options.shape = ModelShape::testSized(width, 2, 1, 1);
    options.shape.textContext = contextLength;
    options.vocabulary = makeVocabulary(words, 300);
    options.seed = 5;

    // Embeddings of the scripted tokens: random directions of length 3,
    // well above the others (length about 1).
    std::map<WhisperRuntime::Token, std::vector<float>> embedding;
    std::mt19937 random(9);
    std::normal_distribution<float> normal;
    auto embed = [&](WhisperRuntime::Token token) {
        if (embedding.count(token))
            return;
        std::vector<float> row(width);
        double norm = 0;
        for (auto& v : row) {
            v = normal(random);
            norm += double(v) * v;
        }
        for (auto& v : row)
            v = float(v * 3.0 / std::sqrt(norm));
        embedding[token] = row;
    };
    for (const auto& [position, token] : script)
        embed(token);
    for (const auto& [position, token] : forks)
        embed(token);
    embed(otherwise);

    options.adjust = [=](const std::string& name, const std::vector<std::int64_t>&, std::vector<float>& values) {
        const auto endsWith = [&](const std::string& suffix) {
            return name.size() >= suffix.size()
                && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (quiet && name.rfind("decoder.blocks.", 0) == 0
            && (endsWith(".attn.out.weight") || endsWith(".attn.out.bias") || endsWith("mlp.2.weight")
                || endsWith("mlp.2.bias"))) {
            std::fill(values.begin(), values.end(), 0.0f); // also the cross-attention's
        } else if (name == "decoder.ln.weight") {
            std::fill(values.begin(), values.end(), 1.0f);
        } else if (name == "decoder.ln.bias") {
            std::fill(values.begin(), values.end(), 0.0f);
        } else if (name == "decoder.token_embedding.weight") {
            for (const auto& [token, row] : embedding)
                std::copy(row.begin(), row.end(), values.begin() + std::ptrdiff_t(token) * width);
        } else if (name == "decoder.positional_embedding") {
            for (int p = 0; p < contextLength; ++p) {
                const auto found = script.find(p);
                const auto& row = embedding.at(found != script.end() ? found->second : otherwise);
                const auto fork = forks.find(p);
                for (int c = 0; c < width; ++c) {
                    values[std::size_t(p * width + c)] = fork == forks.end()
                        ? 20.0f * row[std::size_t(c)]
                        : 10.0f * (row[std::size_t(c)] + embedding.at(fork->second)[std::size_t(c)]);
                }
            }
        }
    };
    return makeRandomModel(options);
}

// Audio with some sound in it, so that token times have edges to find.
inline std::vector<float> audio(double seconds)
{
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000.0;
        const bool voiced = std::fmod(t, 0.5) < 0.35;
        samples[i] = voiced ? float(0.3 * std::sin(2 * 3.14159265358979 * 220.0 * t)) : 0.0f;
    }
    return samples;
}

} // namespace ScriptedModel
