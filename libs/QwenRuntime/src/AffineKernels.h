#pragma once

#include "Kernels.h"

#include <cstdint>
#include <vector>

namespace QwenRuntime::Detail::AffineKernels {

using WhisperRuntime::Detail::Kernels::InstructionSet;

// Rows of 4-bit values packed eight to a 32-bit word, low bits first, with a
// scale and a bias (bfloat16, or half precision) per group of `groupSize`
// values: value = scale * q + bias.
struct Rows {
    const std::uint32_t* words = nullptr;
    const std::uint16_t* scales = nullptr;
    const std::uint16_t* biases = nullptr;
    bool halfScales = false; // else bfloat16
    std::int64_t columns = 0;
    int groupSize = 0;
};

// Whether the kernels below take rows of this shape: blocks of 128 values
// (the last may be half of one), each group within a block or a whole
// number of blocks.
bool fits(std::int64_t columns, int groupSize);

// One activation row prepared for the kernels, once for all the weight rows
// it meets.
struct Input {
    // x with each block of 128 values taken nibble by nibble (the k-th value
    // of each of the block's sixteen words together), so that a word's
    // nibbles meet their inputs with shifts alone.
    std::vector<float> ordered;
    // The sum of x over each group, for the biases.
    std::vector<float> groupSums;
    // For the integer kernel: x in 16-bit steps of its block's largest
    // magnitude / 32767 (a finer grid than bfloat16's for every value of the
    // block), in the pairs that a word's halves meet, and each block's step.
    std::vector<std::int16_t> levels;
    std::vector<float> steps;
};
void prepare(const float* x, std::int64_t columns, int groupSize, Input& input);

// out[j] = row (first + j) . x for `count` rows, from a prepared x.
using DotRows = void (*)(const Rows& rows, std::int64_t first, std::int64_t count, const Input& x, float* out);
// The version of one instruction set, or null where the processor (or
// ORVANTA_WHISPER_KERNELS) rules it out, so the versions can be held against
// each other.
DotRows dotRowsFor(InstructionSet set);
// The AVX-512 version that sums the nibbles times the 16-bit levels in
// integers (VNNI), or null where the processor lacks it.
DotRows dotRowsVnni();
// The version the runtime uses: the integer one where there is one.
DotRows dotRows();

} // namespace QwenRuntime::Detail::AffineKernels
