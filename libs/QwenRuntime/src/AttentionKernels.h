#pragma once

#include "Kernels.h"

#include <cstdint>

namespace QwenRuntime::Detail::AttentionKernels {

using WhisperRuntime::Detail::Kernels::InstructionSet;

// The attention of `queries` query heads (`width` values each, one after
// another) that share one key and value head, over `count` positions whose
// keys and values are rows `stride` floats apart: per query, scores = keys .
// query * scale, softmax, out = sum of scores * values. Each key and value is
// read once for all the queries. `scores` holds queries * count floats; the
// outputs lie `width` apart.
using Attend = void (*)(const float* query, int queries, const float* keys, const float* values, std::int64_t stride,
    int count, int width, float scale, float* scores, float* out);
// The version of one instruction set, or null where the processor (or
// ORVANTA_WHISPER_KERNELS) rules it out.
Attend attendFor(InstructionSet set);
// The version the runtime uses.
Attend attend();

} // namespace QwenRuntime::Detail::AttentionKernels
