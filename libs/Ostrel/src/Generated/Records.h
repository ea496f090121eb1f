#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel::Generated {

struct SegmentFfi {
    double start = 0;
    double end = 0;
    std::vector<std::int16_t> samples;
    bool operator==(const SegmentFfi&) const = default;
};

struct FbankTupleFfi {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<float> frames;
    bool operator==(const FbankTupleFfi&) const = default;
};

struct ReadWavTupleFfi {
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
    bool operator==(const ReadWavTupleFfi&) const = default;
};

// One piece's entry in a batch of embeddings: the embedding, or the
// library's failure for that piece (the embedding then empty).
struct PieceEmbeddingFfi {
    std::optional<std::string> failure;
    std::vector<float> embedding;
    bool operator==(const PieceEmbeddingFfi&) const = default;
};

} // namespace Ostrel::Generated
