#pragma once

#include <cstdint>

// Vector kernels of the inference. Each has a portable version and one for
// AVX2 with FMA and F16C; the ones that bound the decoder's speed also have
// one for AVX-512. The best the CPU offers is chosen once, at start-up.
namespace WhisperRuntime::Detail::Kernels {

enum class InstructionSet { Portable, Avx2, Avx512 };

// The instruction set the kernels run on, on this processor.
InstructionSet instructionSet();
// Whether the processor has the set and the kernels may use it: the
// environment variable ORVANTA_WHISPER_KERNELS ("avx2", "portable") holds
// every dispatch, the quantised kernels' too, at or below the set it names,
// for measuring the versions that other machines run.
bool supports(InstructionSet set);
// The highest set a value of ORVANTA_WHISPER_KERNELS allows; any other
// value, or none, allows all.
InstructionSet ceilingNamed(const char* name);
// The processor features the chosen kernels use, e.g. "AVX2 FMA F16C".
const char* featureNames(InstructionSet set);

float dot(const float* a, const float* b, std::int64_t n);
float dotHalf(const std::uint16_t* a, const float* b, std::int64_t n);

// out[j] = rows[j] . x for `count` half-precision rows of `n` values whose
// starts lie `stride` values apart: the matrix-vector product that decoding
// a token spends its time in, bound by how fast the weights are read.
void dotHalfRows(
    const std::uint16_t* rows, std::int64_t stride, std::int64_t count, const float* x, std::int64_t n, float* out);
// The same in the version of one instruction set, which the processor must
// support, so that the versions can be held against each other.
using DotHalfRows = void (*)(const std::uint16_t*, std::int64_t, std::int64_t, const float*, std::int64_t, float*);
DotHalfRows dotHalfRowsFor(InstructionSet set);
// out[r * ldo + j] = rows[j] . xs[r * ldx] for `inputs` input rows at once,
// each weight read once for all of them.
void dotHalfRowsBatch(const std::uint16_t* rows, std::int64_t stride, std::int64_t count, const float* xs,
    std::int64_t ldx, int inputs, std::int64_t n, float* out, std::int64_t ldo);
using DotHalfRowsBatch = void (*)(const std::uint16_t*, std::int64_t, std::int64_t, const float*, std::int64_t, int,
    std::int64_t, float*, std::int64_t);
DotHalfRowsBatch dotHalfRowsBatchFor(InstructionSet set);
// Attention of one query over `count` positions whose keys and values are
// half-precision rows `stride` values apart: scores = keys . query * scale,
// softmax, out = sum of scores * values. `scores` holds `count` floats.
void attendHalf(const float* query, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t stride,
    int count, int width, float scale, float* scores, float* out);
using AttendHalf = void (*)(const float*, const std::uint16_t*, const std::uint16_t*, std::int64_t, int, int, float,
    float*, float*);
AttendHalf attendHalfFor(InstructionSet set);
// The same for `queries` queries `ldq` apart over the same keys and values,
// their outputs `ldo` apart, each key and value read once for all of them;
// each query's output is bitwise what attendHalf gives it alone. `scores`
// holds `queries * count` floats.
void attendHalfQueries(const float* query, std::int64_t ldq, int queries, const std::uint16_t* keys,
    const std::uint16_t* values, std::int64_t stride, int count, int width, float scale, float* scores, float* out,
    std::int64_t ldo);
using AttendHalfQueries = void (*)(const float*, std::int64_t, int, const std::uint16_t*, const std::uint16_t*,
    std::int64_t, int, int, float, float*, float*, std::int64_t);
AttendHalfQueries attendHalfQueriesFor(InstructionSet set);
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
// x = e^(x - shift) in place, for a shift at least the largest x; returns
// the sum. Entries of -infinity become 0.
float exponentiate(float* x, std::int64_t n, float shift);
// One block of a softmax kept running over blocks, column by column: x holds
// `rows` rows of `columns` values `stride` apart. maximum[j] rises to the
// largest value seen in column j, each value becomes e^(value - maximum[j]),
// shrink[j] is the factor e^(old maximum - new maximum) by which sums made
// before this block must be scaled, and total[j] becomes total[j] * shrink[j]
// plus the column's new sum. Start with maximum -infinity and total 0.
void exponentiateColumns(
    float* x, int rows, int columns, std::int64_t stride, float* maximum, float* total, float* shrink);
using ExponentiateColumns = void (*)(float*, int, int, std::int64_t, float*, float*, float*);
ExponentiateColumns exponentiateColumnsFor(InstructionSet set);
// The largest of n values (none of them NaN); -infinity when n is 0.
float maximum(const float* x, std::int64_t n);
// The first index from `from` on whose value exceeds `threshold`, or n: a
// scan for the few candidates among a vocabulary's scores.
std::int64_t firstAbove(const float* x, std::int64_t from, std::int64_t n, float threshold);
// Whether any of n values is not a number.
bool anyNotANumber(const float* x, std::int64_t n);
// x = x * Phi(x), the exact (error-function) form.
void gelu(float* x, std::int64_t n);

} // namespace WhisperRuntime::Detail::Kernels
