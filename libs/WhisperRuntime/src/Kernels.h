#pragma once

#include <cstdint>

// Vector kernels of the inference. Each has a portable version and one for
// AVX2 with FMA and F16C, chosen once at start-up from what the CPU offers.
namespace WhisperRuntime::Detail::Kernels {

bool usesAvx2();

float dot(const float* a, const float* b, std::int64_t n);
float dotHalf(const std::uint16_t* a, const float* b, std::int64_t n);
// Four dot products of half-precision rows with the same x.
void dotHalf4(const std::uint16_t* const rows[4], const float* x, std::int64_t n, float out[4]);
// Attention of one query over `count` positions whose keys and values are
// half-precision rows `stride` values apart: scores = keys . query * scale,
// softmax, out = sum of scores * values. `scores` holds `count` floats.
void attendHalf(const float* query, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t stride,
    int count, int width, float scale, float* scores, float* out);
// y += a * x
void axpy(float a, const float* x, float* y, std::int64_t n);
void axpyHalf(float a, const std::uint16_t* x, float* y, std::int64_t n);
void scale(float* x, float factor, std::int64_t n);
// y += x
void add(const float* x, float* y, std::int64_t n);
// y = (x - mean) / sqrt(variance + 1e-5) * weight + bias; x and y may alias.
void layerNorm(const float* x, float* y, std::int64_t n, const float* weight, const float* bias);
// In place; entries of -infinity become 0. Returns the sum of the
// exponentials before normalisation (relative to the maximum).
float softmax(float* x, std::int64_t n);
// x = x * Phi(x), the exact (error-function) form.
void gelu(float* x, std::int64_t n);

} // namespace WhisperRuntime::Detail::Kernels
