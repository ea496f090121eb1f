#include "Quantized.h"

#include "Kernels.h"
#include "Run.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace OstrelFfi::Onnx::Quantized {

namespace {

const Value& operand(const Inputs& in, std::size_t index, const char* what)
{
    if (index >= in.size() || !in[index])
        throw OnnxError(std::string("missing input: ") + what);
    return *in[index];
}

const Value& bytesOperand(const Inputs& in, std::size_t index, const char* what)
{
    const auto& v = operand(in, index, what);
    if (!v.isBytes())
        throw OnnxError(std::string("expected an int8 or uint8 tensor for ") + what);
    return v;
}

std::int32_t byteAt(const Value& v, std::size_t k)
{
    return v.type == DataType::Int8 ? std::int32_t(v.int8s()[k]) : std::int32_t(v.q[k]);
}

// Zero points of `count` rows or columns: none (0), one for all, or one each.
std::vector<std::int32_t> zeroPoints(const Inputs& in, std::size_t index, const Value& of, std::int64_t count, const char* what)
{
    std::vector<std::int32_t> points(std::size_t(count), 0);
    const Value* z = index < in.size() ? in[index] : nullptr;
    if (!z)
        return points;
    if (!z->isBytes() || z->type != of.type)
        throw OnnxError(std::string("the zero point of ") + what + " differs from it in type");
    if (z->count() == 1)
        std::fill(points.begin(), points.end(), byteAt(*z, 0));
    else if (z->count() == count)
        for (std::int64_t k = 0; k < count; ++k)
            points[std::size_t(k)] = byteAt(*z, std::size_t(k));
    else
        throw OnnxError(std::string("the zero point of ") + what + " is neither one value nor one per row or column");
    return points;
}

// The operands widened to 16 bits with their zero points taken off, which
// is exact: a difference of two eight-bit values and its product with
// another fit in 16 bits, and a pair of those products in 32. Both are laid
// out in pairs of depth, so that one multiply-add gives a[2p] b[2p] +
// a[2p+1] b[2p+1] in every 32-bit lane.
std::int16_t widened(const std::uint8_t* v, bool isSigned, std::size_t at, std::int32_t zero)
{
    return std::int16_t((isSigned ? std::int32_t(std::int8_t(v[at])) : std::int32_t(v[at])) - zero);
}

// B's columns [j0, j0 + width) as `width` pairs per depth pair, columns past
// n and the odd depth's partner as zeros.
void packColumns(const std::uint8_t* b, bool bSigned, const std::int32_t* zb, std::int64_t n, std::int64_t k,
    std::int64_t j0, std::int64_t width, std::int16_t* packed)
{
    const auto pairs = (k + 1) / 2;
    for (std::int64_t p = 0; p < pairs; ++p) {
        std::int16_t* out = packed + p * width * 2;
        for (std::int64_t j = 0; j < width; ++j) {
            const auto col = j0 + j;
            const bool inside = col < n;
            out[2 * j] = inside ? widened(b, bSigned, std::size_t(2 * p * n + col), zb[col]) : std::int16_t(0);
            out[2 * j + 1] = inside && 2 * p + 1 < k ? widened(b, bSigned, std::size_t((2 * p + 1) * n + col), zb[col])
                                                     : std::int16_t(0);
        }
    }
}

// A row as 32-bit words, each a pair of 16-bit values.
void packRow(const std::uint8_t* a, bool aSigned, std::int32_t za, std::int64_t k, std::int32_t* packed)
{
    const auto pairs = (k + 1) / 2;
    for (std::int64_t p = 0; p < pairs; ++p) {
        const auto low = std::uint16_t(widened(a, aSigned, std::size_t(2 * p), za));
        const auto high = 2 * p + 1 < k ? std::uint16_t(widened(a, aSigned, std::size_t(2 * p + 1), za)) : std::uint16_t(0);
        packed[p] = std::int32_t(std::uint32_t(low) | (std::uint32_t(high) << 16));
    }
}

// Rows of A per tile: eight rows of two registers of sums each leave room
// in AVX-512's 32 registers for B and the broadcast; AVX2's 16 registers
// take them four at a time.
constexpr int rowsPerTile = 8;

// rows x width outputs from packed rows (row stride `pairs`) and packed
// columns, written to c (row stride ldc) for the `columns` that exist.
void tilePortable(int rows, std::int64_t pairs, const std::int32_t* a, const std::int16_t* b, std::int64_t width,
    std::int64_t columns, std::int32_t* c, std::int64_t ldc)
{
    std::int32_t acc[rowsPerTile][32] = {};
    for (std::int64_t p = 0; p < pairs; ++p) {
        const std::int16_t* bp = b + p * width * 2;
        for (int r = 0; r < rows; ++r) {
            const auto word = std::uint32_t(a[r * pairs + p]);
            const auto low = std::int32_t(std::int16_t(word & 0xffff)), high = std::int32_t(std::int16_t(word >> 16));
            for (std::int64_t j = 0; j < width; ++j)
                acc[r][j] += low * bp[2 * j] + high * bp[2 * j + 1];
        }
    }
    for (int r = 0; r < rows; ++r)
        std::copy_n(acc[r], columns, c + r * ldc);
}

__attribute__((target("avx2"))) void tileAvx2Rows(int rows, std::int64_t pairs, const std::int32_t* a,
    const std::int16_t* b, std::int64_t columns, std::int32_t* c, std::int64_t ldc)
{
    // 16 columns: two registers of eight pairs, for up to four rows.
    constexpr int rowsPerTile = 4;
    __m256i acc[rowsPerTile][2];
    for (auto& row : acc)
        row[0] = row[1] = _mm256_setzero_si256();
    for (std::int64_t p = 0; p < pairs; ++p) {
        const auto* bp = reinterpret_cast<const __m256i*>(b + p * 32);
        const __m256i b0 = _mm256_loadu_si256(bp), b1 = _mm256_loadu_si256(bp + 1);
        for (int r = 0; r < rowsPerTile; ++r) {
            if (r >= rows)
                break;
            const __m256i av = _mm256_set1_epi32(a[r * pairs + p]);
            acc[r][0] = _mm256_add_epi32(acc[r][0], _mm256_madd_epi16(av, b0));
            acc[r][1] = _mm256_add_epi32(acc[r][1], _mm256_madd_epi16(av, b1));
        }
    }
    for (int r = 0; r < rows; ++r) {
        alignas(32) std::int32_t out[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), acc[r][0]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + 8), acc[r][1]);
        std::copy_n(out, columns, c + r * ldc);
    }
}

__attribute__((target("avx2"))) void tileAvx2(int rows, std::int64_t pairs, const std::int32_t* a, const std::int16_t* b,
    std::int64_t, std::int64_t columns, std::int32_t* c, std::int64_t ldc)
{
    for (int first = 0; first < rows; first += 4)
        tileAvx2Rows(std::min(4, rows - first), pairs, a + first * pairs, b, columns, c + first * ldc, ldc);
}

__attribute__((target("avx512f,avx512bw"))) void tileAvx512(int rows, std::int64_t pairs, const std::int32_t* a,
    const std::int16_t* b, std::int64_t, std::int64_t columns, std::int32_t* c, std::int64_t ldc)
{
    // 32 columns: two registers of sixteen pairs.
    __m512i acc[rowsPerTile][2];
    for (auto& row : acc)
        row[0] = row[1] = _mm512_setzero_si512();
    for (std::int64_t p = 0; p < pairs; ++p) {
        const auto* bp = b + p * 64;
        const __m512i b0 = _mm512_loadu_si512(bp), b1 = _mm512_loadu_si512(bp + 32);
        for (int r = 0; r < rowsPerTile; ++r) {
            if (r >= rows)
                break;
            const __m512i av = _mm512_set1_epi32(a[r * pairs + p]);
            acc[r][0] = _mm512_add_epi32(acc[r][0], _mm512_madd_epi16(av, b0));
            acc[r][1] = _mm512_add_epi32(acc[r][1], _mm512_madd_epi16(av, b1));
        }
    }
    for (int r = 0; r < rows; ++r) {
        alignas(64) std::int32_t out[32];
        _mm512_store_si512(out, acc[r][0]);
        _mm512_store_si512(out + 16, acc[r][1]);
        std::copy_n(out, columns, c + r * ldc);
    }
}

using Tile = void (*)(int, std::int64_t, const std::int32_t*, const std::int16_t*, std::int64_t, std::int64_t,
    std::int32_t*, std::int64_t);

// Processors with AVX-512 VNNI multiply unsigned by signed bytes and sum
// four products into each 32-bit lane in one instruction, exactly. The
// operands stay bytes: A unsigned and B signed (either is moved there by
// flipping its top bit, which shifts it and its zero points by 128), and
// the zero points come off afterwards through the sums of A's rows and B's
// columns: (a - za)(b - zb) summed is ab - zb a - za b + za zb over the depth.
constexpr std::int64_t vnniWidth = 32;

__attribute__((target("avx512f,avx512bw,avx512vnni"))) void tileVnni(int rows, std::int64_t quads,
    const std::int32_t* a, const std::uint8_t* b, std::int32_t* acc)
{
    __m512i sum[rowsPerTile][2];
    for (auto& row : sum)
        row[0] = row[1] = _mm512_setzero_si512();
    for (std::int64_t p = 0; p < quads; ++p) {
        const auto* bp = b + p * vnniWidth * 4;
        const __m512i b0 = _mm512_loadu_si512(bp), b1 = _mm512_loadu_si512(bp + 64);
        for (int r = 0; r < rowsPerTile; ++r) {
            if (r >= rows)
                break;
            const __m512i av = _mm512_set1_epi32(a[r * quads + p]);
            sum[r][0] = _mm512_dpbusd_epi32(sum[r][0], av, b0);
            sum[r][1] = _mm512_dpbusd_epi32(sum[r][1], av, b1);
        }
    }
    for (int r = 0; r < rows; ++r) {
        _mm512_storeu_si512(acc + r * vnniWidth, sum[r][0]);
        _mm512_storeu_si512(acc + r * vnniWidth + 16, sum[r][1]);
    }
}

// Four rows of B's 32 columns of a block, interleaved into the four bytes
// of depth each lane takes, flipped by `flip`.
__attribute__((target("avx2"))) void interleaveFour(const std::uint8_t* b, std::int64_t n, std::uint8_t flip, std::uint8_t* out)
{
    const __m256i flipped = _mm256_set1_epi8(char(flip));
    const __m256i r0 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), flipped);
    const __m256i r1 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + n)), flipped);
    const __m256i r2 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * n)), flipped);
    const __m256i r3 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 3 * n)), flipped);
    const __m256i low01 = _mm256_unpacklo_epi8(r0, r1), high01 = _mm256_unpackhi_epi8(r0, r1);
    const __m256i low23 = _mm256_unpacklo_epi8(r2, r3), high23 = _mm256_unpackhi_epi8(r2, r3);
    // Within each 128-bit half: columns 0-3, 4-7, 8-11, 12-15 of that half.
    const __m256i q0 = _mm256_unpacklo_epi16(low01, low23), q1 = _mm256_unpackhi_epi16(low01, low23);
    const __m256i q2 = _mm256_unpacklo_epi16(high01, high23), q3 = _mm256_unpackhi_epi16(high01, high23);
    auto* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(q0, q1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
}

// The sums of each column's signed bytes, from the packed block: a
// multiply-add of ones gives each lane's four bytes summed.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void columnSumsVnni(
    const std::uint8_t* packed, std::int64_t quads, std::int32_t* sums)
{
    const __m512i ones = _mm512_set1_epi8(1);
    __m512i s0 = _mm512_setzero_si512(), s1 = _mm512_setzero_si512();
    for (std::int64_t q = 0; q < quads; ++q) {
        s0 = _mm512_dpbusd_epi32(s0, ones, _mm512_loadu_si512(packed + q * vnniWidth * 4));
        s1 = _mm512_dpbusd_epi32(s1, ones, _mm512_loadu_si512(packed + q * vnniWidth * 4 + 64));
    }
    _mm512_storeu_si512(sums, s0);
    _mm512_storeu_si512(sums + 16, s1);
}

} // namespace

// The operands in the form the VNNI tiles read, each with what the zero
// points need: A's rows as words of four unsigned bytes (the depth padded
// with zeros, which add nothing to the products; the row sums see only
// real bytes), B's columns in blocks of 32 as four signed bytes of depth
// per lane, each column's sum, and the zero points as shifted by the flips.
struct Prepared : Onnx::Prepared {
    std::int64_t count = 0, depth = 0, quads = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::int32_t> sums, zeros;
};

namespace {

// A row's k bytes flipped into `out`, zeros after them up to `width`
// (a multiple of four); returns the sum of the flipped bytes.
__attribute__((target("avx512f,avx512bw"))) std::int32_t flipRow(
    const std::uint8_t* in, std::int64_t k, std::uint8_t flip, std::int64_t width, std::uint8_t* out)
{
    const __m512i flips = _mm512_set1_epi8(char(flip)), zero = _mm512_setzero_si512();
    __m512i sums = zero;
    for (std::int64_t q = 0; q < width; q += 64) {
        const auto left = std::min<std::int64_t>(64, width - q), real = std::clamp<std::int64_t>(k - q, 0, 64);
        const __mmask64 inside = real == 64 ? ~__mmask64(0) : (__mmask64(1) << real) - 1;
        const __mmask64 stored = left == 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        const __m512i v = _mm512_maskz_mov_epi8(inside, _mm512_xor_si512(_mm512_maskz_loadu_epi8(inside, in + q), flips));
        _mm512_mask_storeu_epi8(out + q, stored, v);
        sums = _mm512_add_epi64(sums, _mm512_sad_epu8(v, zero));
    }
    return std::int32_t(_mm512_reduce_add_epi64(sums));
}

// Into `rows`, whose storage is reused.
void vnniRows(std::int64_t m, std::int64_t k, const std::uint8_t* a, bool aSigned, const std::int32_t* za, Prepared& rows)
{
    const std::uint8_t flip = aSigned ? 0x80 : 0;
    const std::int32_t shift = aSigned ? 128 : 0;
    rows.count = m;
    rows.depth = k;
    rows.quads = (k + 3) / 4;
    const auto width = rows.quads * 4;
    rows.bytes.resize(std::size_t(m * width));
    rows.sums.resize(std::size_t(m));
    rows.zeros.resize(std::size_t(m));
    parallelFor(m, 16, [&](std::int64_t first, std::int64_t last) {
        for (auto i = first; i < last; ++i) {
            rows.sums[std::size_t(i)] = flipRow(a + i * k, k, flip, width, rows.bytes.data() + i * width);
            rows.zeros[std::size_t(i)] = za[i] + shift;
        }
    });
}

void vnniColumns(
    std::int64_t n, std::int64_t k, const std::uint8_t* b, bool bSigned, const std::int32_t* zb, Prepared& columns)
{
    const std::uint8_t flip = bSigned ? 0 : 0x80;
    const std::int32_t shift = bSigned ? 0 : -128;
    columns.count = n;
    columns.depth = k;
    columns.quads = (k + 3) / 4;
    const auto quads = columns.quads;
    const auto blocks = (n + vnniWidth - 1) / vnniWidth;
    const auto blockBytes = std::max<std::int64_t>(quads, 1) * vnniWidth * 4;
    columns.bytes.resize(std::size_t(blocks * blockBytes));
    columns.sums.resize(std::size_t(blocks * vnniWidth));
    columns.zeros.assign(std::size_t(blocks * vnniWidth), 0);
    for (std::int64_t j = 0; j < n; ++j)
        columns.zeros[std::size_t(j)] = zb[j] + shift;
    parallelFor(blocks, 4, [&](std::int64_t first, std::int64_t last) {
        for (auto block = first; block < last; ++block) {
            std::uint8_t* packed = columns.bytes.data() + block * blockBytes;
            const auto j0 = block * vnniWidth;
            const auto width = std::min(vnniWidth, n - j0);
            // Whole groups of four rows of a whole block at once, the rest
            // (the last block's columns, the depth's last rows) one by one.
            const auto wholeQuads = width == vnniWidth ? k / 4 : 0;
            for (std::int64_t q = 0; q < wholeQuads; ++q)
                interleaveFour(b + 4 * q * n + j0, n, flip, packed + q * vnniWidth * 4);
            for (std::int64_t q = wholeQuads; q < quads; ++q)
                for (std::int64_t j = 0; j < vnniWidth; ++j)
                    for (int t = 0; t < 4; ++t) {
                        const auto d = 4 * q + t;
                        const bool inside = j < width && d < k;
                        packed[(q * vnniWidth + j) * 4 + t] = inside ? std::uint8_t(b[d * n + j0 + j] ^ flip) : std::uint8_t(0);
                    }
            columnSumsVnni(packed, quads, columns.sums.data() + j0);
        }
    });
}

// The operands a thread prepares for one product, kept from product to
// product, so that their storage is not mapped and faulted in anew each time.
Prepared& scratchRows()
{
    thread_local Prepared rows;
    return rows;
}

Prepared& scratchColumns()
{
    thread_local Prepared columns;
    return columns;
}

// The sums of a tile with the zero points taken off: (a - za)(b - zb)
// summed is ab - zb sum(a) - za sum(b) + k za zb; written as int32, or as
// floats where `f` is given.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void finishVnni(int rows, std::int64_t columns,
    const std::int32_t* acc, const std::int32_t* rowSums, const std::int32_t* rowZeros, const std::int32_t* columnSums,
    const std::int32_t* columnZeros, std::int32_t k, std::int32_t* c, float* f, float scale, std::int64_t ldc)
{
    const __m512 scales = _mm512_set1_ps(scale);
    for (int half = 0; half < 2; ++half) {
        const auto first = std::int64_t(half) * 16;
        if (first >= columns)
            break;
        const auto mask = __mmask16(columns - first >= 16 ? 0xffff : (1u << (columns - first)) - 1);
        const __m512i sums = _mm512_loadu_si512(columnSums + first);
        const __m512i zeros = _mm512_loadu_si512(columnZeros + first);
        for (int r = 0; r < rows; ++r) {
            const __m512i zeroA = _mm512_set1_epi32(rowZeros[r]);
            __m512i v = _mm512_loadu_si512(acc + r * vnniWidth + first);
            v = _mm512_sub_epi32(v, _mm512_mullo_epi32(zeros, _mm512_set1_epi32(rowSums[r])));
            v = _mm512_sub_epi32(v, _mm512_mullo_epi32(zeroA, sums));
            v = _mm512_add_epi32(v, _mm512_mullo_epi32(_mm512_set1_epi32(k * rowZeros[r]), zeros));
            if (f)
                _mm512_mask_storeu_ps(f + r * ldc + first, mask, _mm512_mul_ps(_mm512_cvtepi32_ps(v), scales));
            else
                _mm512_mask_storeu_epi32(c + r * ldc + first, mask, v);
        }
    }
}

// The product of prepared operands, over tasks of one block of columns
// and a run of rows each, enough of them for every thread.
void vnniCore(const Prepared& rows, const Prepared& columns, std::int32_t* c, float* f, float scale = 1.0f)
{
    const auto m = rows.count, n = columns.count, quads = rows.quads;
    const auto blocks = (n + vnniWidth - 1) / vnniWidth;
    const auto blockBytes = std::max<std::int64_t>(quads, 1) * vnniWidth * 4;
    const auto tiles = (m + rowsPerTile - 1) / rowsPerTile;
    const auto wanted = std::int64_t(4) * runThreads();
    const auto rowRuns = std::clamp<std::int64_t>((wanted + blocks - 1) / blocks, 1, tiles);
    const auto tilesPerRun = (tiles + rowRuns - 1) / rowRuns;
    const auto runs = (tiles + tilesPerRun - 1) / tilesPerRun;
    const auto width = quads * 4;
    const auto tile = [&](std::int64_t i, std::int64_t block, std::int32_t* acc) {
        const auto j0 = block * vnniWidth;
        const int count = int(std::min<std::int64_t>(rowsPerTile, m - i));
        tileVnni(count, quads, reinterpret_cast<const std::int32_t*>(rows.bytes.data() + i * width),
            columns.bytes.data() + block * blockBytes, acc);
        finishVnni(count, std::min(vnniWidth, n - j0), acc, rows.sums.data() + i, rows.zeros.data() + i,
            columns.sums.data() + j0, columns.zeros.data() + j0, std::int32_t(rows.depth), c ? c + i * n + j0 : nullptr,
            f ? f + i * n + j0 : nullptr, scale, n);
    };
    if (blocks * blockBytes <= (std::int64_t(256) << 10)) {
        // B whole stays in the core's cache (a convolution's positions):
        // each tile of A's rows is read once for every block, rather than
        // all of A once per block.
        parallelFor(tiles, 1, [&](std::int64_t first, std::int64_t last) {
            alignas(64) std::int32_t acc[rowsPerTile * vnniWidth];
            for (auto t = first; t < last; ++t)
                for (std::int64_t block = 0; block < blocks; ++block)
                    tile(t * rowsPerTile, block, acc);
        });
        return;
    }
    parallelFor(blocks * runs, 1, [&](std::int64_t first, std::int64_t last) {
        alignas(64) std::int32_t acc[rowsPerTile * vnniWidth];
        for (auto task = first; task < last; ++task) {
            const auto block = task / runs, run = task % runs;
            const auto lastRow = std::min(m, (run + 1) * tilesPerRun * rowsPerTile);
            for (auto i = run * tilesPerRun * rowsPerTile; i < lastRow; i += rowsPerTile)
                tile(i, block, acc);
        }
    });
}

void vnniProduct(std::int64_t m, std::int64_t n, std::int64_t k, const std::uint8_t* a, bool aSigned,
    const std::int32_t* za, const std::uint8_t* b, bool bSigned, const std::int32_t* zb, std::int32_t* c)
{
    auto& rows = scratchRows();
    auto& columns = scratchColumns();
    vnniRows(m, k, a, aSigned, za, rows);
    vnniColumns(n, k, b, bSigned, zb, columns);
    vnniCore(rows, columns, c, nullptr);
}

// The product on 16-bit pairs, `width` columns per tile.
template <Tile tile, std::int64_t width>
void pairedProduct(std::int64_t m, std::int64_t n, std::int64_t k, const std::uint8_t* a, bool aSigned,
    const std::int32_t* za, const std::uint8_t* b, bool bSigned, const std::int32_t* zb, std::int32_t* c)
{
    const auto pairs = (k + 1) / 2;
    std::vector<std::int32_t> rows(std::size_t(m * pairs));
    parallelFor(m, 64, [&](std::int64_t first, std::int64_t last) {
        for (auto i = first; i < last; ++i)
            packRow(a + i * k, aSigned, za[i], k, rows.data() + i * pairs);
    });
    // Column blocks over the threads; each packs its block once for all rows.
    const auto blocks = (n + width - 1) / width;
    parallelFor(blocks, 1, [&](std::int64_t first, std::int64_t last) {
        std::vector<std::int16_t> packed(std::size_t(std::max<std::int64_t>(pairs, 1) * width * 2));
        for (auto block = first; block < last; ++block) {
            const auto j0 = block * width;
            const auto columns = std::min(width, n - j0);
            packColumns(b, bSigned, zb, n, k, j0, width, packed.data());
            for (std::int64_t i = 0; i < m; i += rowsPerTile)
                tile(int(std::min<std::int64_t>(rowsPerTile, m - i)), pairs, rows.data() + i * pairs, packed.data(),
                    width, columns, c + i * n + j0, n);
        }
    });
}

} // namespace

IntegerProduct integerProductFor(KernelSet set)
{
    if (!kernelsMay(set))
        return nullptr;
    switch (set) {
    case KernelSet::Vnni:
        return vnniProduct;
    case KernelSet::Avx512:
        return pairedProduct<tileAvx512, 32>;
    case KernelSet::Avx2:
        return pairedProduct<tileAvx2, 16>;
    case KernelSet::Portable:
        break;
    }
    return pairedProduct<tilePortable, 16>;
}

namespace {

IntegerProduct bestProduct()
{
    static const IntegerProduct best = [] {
        for (const auto set : { KernelSet::Vnni, KernelSet::Avx512, KernelSet::Avx2 })
            if (const auto product = integerProductFor(set))
                return product;
        return integerProductFor(KernelSet::Portable);
    }();
    return best;
}

bool preparing()
{
    return bestProduct() == vnniProduct;
}

} // namespace

void integerProduct(std::int64_t m, std::int64_t n, std::int64_t k, const std::uint8_t* a, bool aSigned,
    const std::int32_t* za, const std::uint8_t* b, bool bSigned, const std::int32_t* zb, std::int32_t* c)
{
    if (m == 0 || n == 0)
        return;
    bestProduct()(m, n, k, a, aSigned, za, b, bSigned, zb, c);
}

std::shared_ptr<Prepared> prepareRows(
    std::int64_t m, std::int64_t k, const std::uint8_t* a, bool aSigned, const std::int32_t* za)
{
    if (!preparing())
        return nullptr;
    auto rows = std::make_shared<Prepared>();
    vnniRows(m, k, a, aSigned, za, *rows);
    return rows;
}

std::shared_ptr<Prepared> prepareColumns(
    std::int64_t k, std::int64_t n, const std::uint8_t* b, bool bSigned, const std::int32_t* zb)
{
    if (!preparing())
        return nullptr;
    auto columns = std::make_shared<Prepared>();
    vnniColumns(n, k, b, bSigned, zb, *columns);
    return columns;
}

void integerProduct(std::int64_t m, std::int64_t n, std::int64_t k, const std::uint8_t* a, bool aSigned,
    const std::int32_t* za, const Prepared* preparedA, const std::uint8_t* b, bool bSigned, const std::int32_t* zb,
    const Prepared* preparedB, std::int32_t* c, float* f, float scale)
{
    if (m == 0 || n == 0)
        return;
    if ((preparedA && (preparedA->count != m || preparedA->depth != k))
        || (preparedB && (preparedB->count != n || preparedB->depth != k)))
        throw OnnxError("a product's prepared weights do not match its operands");
    if (preparing()) {
        if (!preparedA)
            vnniRows(m, k, a, aSigned, za, scratchRows());
        if (!preparedB)
            vnniColumns(n, k, b, bSigned, zb, scratchColumns());
        vnniCore(preparedA ? *preparedA : scratchRows(), preparedB ? *preparedB : scratchColumns(), c, f, scale);
        return;
    }
    if (preparedA || preparedB)
        throw OnnxError("a product's weights were prepared for another version of it");
    if (!f) {
        bestProduct()(m, n, k, a, aSigned, za, b, bSigned, zb, c);
        return;
    }
    std::vector<std::int32_t> sums(std::size_t(m * n));
    bestProduct()(m, n, k, a, aSigned, za, b, bSigned, zb, sums.data());
    std::transform(sums.begin(), sums.end(), f, [scale](std::int32_t v) { return float(v) * scale; });
}

namespace {

// A value that is not a number leaves the range as it was, in every
// version.
void rangePortable(const float* x, std::int64_t n, float& low, float& high)
{
    for (std::int64_t k = 0; k < n; ++k) {
        low = std::min(low, x[k]);
        high = std::max(high, x[k]);
    }
}

__attribute__((target("avx512f"))) void rangeAvx512(const float* x, std::int64_t n, float& low, float& high)
{
    __m512 lows = _mm512_set1_ps(low), highs = _mm512_set1_ps(high);
    std::int64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512 v = _mm512_loadu_ps(x + k);
        // Where either is not a number the instructions give their second
        // operand: the range so far.
        lows = _mm512_min_ps(v, lows);
        highs = _mm512_max_ps(v, highs);
    }
    low = _mm512_reduce_min_ps(lows);
    high = _mm512_reduce_max_ps(highs);
    rangePortable(x + k, n - k, low, high);
}

// Not a number becomes 0, as in the vector version.
std::uint8_t saturate(float v)
{
    return !(v > 0.0f) ? 0 : v < 255.0f ? std::uint8_t(v) : 255;
}

void quantizePortable(const float* x, std::int64_t n, float scale, std::uint8_t zero, std::uint8_t* y)
{
    for (std::int64_t k = 0; k < n; ++k)
        y[k] = saturate(std::nearbyint(x[k] / scale) + float(zero));
}

// y = saturate(round-half-even(x / scale) + zero), sixteen at a time.
__attribute__((target("avx512f,avx512bw"))) void quantizeAvx512(
    const float* x, std::int64_t n, float scale, std::uint8_t zero, std::uint8_t* y)
{
    const __m512 scales = _mm512_set1_ps(scale), zeros = _mm512_set1_ps(float(zero));
    const __m512 top = _mm512_set1_ps(255.0f), bottom = _mm512_setzero_ps();
    std::int64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        __m512 v = _mm512_roundscale_ps(_mm512_div_ps(_mm512_loadu_ps(x + k), scales), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        v = _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(v, zeros), bottom), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + k), _mm512_cvtusepi32_epi8(_mm512_cvtps_epu32(v)));
    }
    quantizePortable(x + k, n - k, scale, zero, y + k);
}

// The passes have versions for AVX-512 and portable ones only.
template <typename Pass> Pass passFor(KernelSet set, Pass avx512, Pass portable)
{
    if (!kernelsMay(set))
        return nullptr;
    return set == KernelSet::Avx512 ? avx512 : set == KernelSet::Portable ? portable : nullptr;
}

} // namespace

ValueRange valueRangeFor(KernelSet set)
{
    return passFor<ValueRange>(set, rangeAvx512, rangePortable);
}

QuantizeValues quantizeValuesFor(KernelSet set)
{
    return passFor<QuantizeValues>(set, quantizeAvx512, quantizePortable);
}

void dynamicQuantizeLinear(const Node&, const Inputs& in, std::vector<Value>& out)
{
    const auto& x = operand(in, 0, "x");
    if (!x.isFloat())
        throw OnnxError("DynamicQuantizeLinear needs a float tensor");
    static const KernelSet set = kernelsMay(KernelSet::Avx512) ? KernelSet::Avx512 : KernelSet::Portable;
    static const ValueRange range = valueRangeFor(set);
    static const QuantizeValues quantize = quantizeValuesFor(set);
    // The range always holds zero, so that zero is exactly representable.
    float low = 0, high = 0;
    range(x.f.data(), std::int64_t(x.f.size()), low, high);
    const float scale = (high - low) / 255.0f;
    // Rounding half to even, as the operator defines.
    const std::uint8_t zero = scale == 0 ? 0 : saturate(std::nearbyint(-low / scale));
    Value y = uninitialisedBytes(x.shape, DataType::UInt8);
    if (scale == 0)
        std::fill(y.q.begin(), y.q.end(), std::uint8_t(0));
    else
        parallelFor(std::int64_t(x.f.size()), 1 << 16, [&](std::int64_t first, std::int64_t last) {
            quantize(x.f.data() + first, last - first, scale, zero, y.q.data() + first);
        });
    Value s = Value::floats({});
    s.f[0] = scale;
    Value z = Value::bytes({}, DataType::UInt8);
    z.q[0] = zero;
    out.push_back(std::move(y));
    out.push_back(std::move(s));
    out.push_back(std::move(z));
}

void dequantizeLinear(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const auto& x = operand(in, 0, "x");
    const auto& scale = operand(in, 1, "x_scale");
    if (!scale.isFloat() || (!x.isBytes() && x.type != DataType::Int32))
        throw OnnxError("DequantizeLinear needs an 8- or 32-bit integer tensor and a float scale");
    const Value* zero = in.size() > 2 ? in[2] : nullptr;
    // One scale for all, or one per slice along the axis.
    std::int64_t inner = 1, dim = 1;
    if (scale.count() != 1) {
        const auto axis = Kernels::normaliseAxis(node.intAttr("axis", 1), x.rank());
        dim = x.shape[std::size_t(axis)];
        for (auto d = axis + 1; d < x.rank(); ++d)
            inner *= x.shape[std::size_t(d)];
        if (scale.count() != dim || (zero && zero->count() != dim))
            throw OnnxError("DequantizeLinear scale does not match the axis");
    }
    Value y = uninitialisedFloats(x.shape);
    for (std::int64_t k = 0; k < x.count(); ++k) {
        const auto slice = std::size_t(scale.count() == 1 ? 0 : (k / inner) % dim);
        const std::int64_t v = x.isBytes() ? byteAt(x, std::size_t(k)) : x.i[std::size_t(k)];
        const std::int64_t z = !zero ? 0 : zero->isBytes() ? byteAt(*zero, slice) : zero->i.at(slice);
        y.f[std::size_t(k)] = float(v - z) * scale.f[slice];
    }
    out.push_back(std::move(y));
}

namespace {

// The int32 results of a product, in the integer store, or as floats when
// the Cast after the product was merged into it.
Value int32Result(const Node& node, std::vector<std::int64_t> shape, const std::int32_t* values)
{
    if (node.floatResult) {
        Value y = uninitialisedFloats(std::move(shape));
        std::transform(values, values + y.f.size(), y.f.begin(), [](std::int32_t v) { return float(v); });
        return y;
    }
    Value y = Value::ints(std::move(shape), DataType::Int32);
    std::copy(values, values + y.i.size(), y.i.begin());
    return y;
}

// The factor a product's float results are multiplied by as they are
// written: the scale of a Mul merged into it (its fifth input), or 1.
float resultScale(const Node& node, const Inputs& in)
{
    if (!node.scaledResult)
        return 1.0f;
    const auto& scale = operand(in, 4, "the merged scale");
    if (!scale.isFloat() || scale.count() != 1)
        throw OnnxError("the scale merged into a product is not one float");
    return scale.f[0];
}

// Where a product's sums land before they become its output: kept by the
// thread from call to call, so that the megabytes of a large product are
// not mapped and faulted in anew every time.
std::int32_t* sumsStorage(std::size_t count)
{
    thread_local std::vector<std::int32_t> storage;
    if (storage.size() < count)
        storage.resize(count);
    return storage.data();
}

} // namespace

void matMulInteger(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const auto& a = bytesOperand(in, 0, "A");
    const auto& b = bytesOperand(in, 1, "B");
    if (a.rank() < 2 || b.rank() < 2)
        throw OnnxError("MatMulInteger needs matrices");
    const auto m = a.shape[a.shape.size() - 2], k = a.shape.back();
    const auto n = b.shape.back();
    if (b.shape[b.shape.size() - 2] != k)
        throw OnnxError("MatMulInteger inner dimensions differ");
    // A batch of A times one B (the weights), or batches that match.
    std::int64_t batches = 1;
    for (std::size_t d = 0; d + 2 < a.shape.size(); ++d)
        batches *= a.shape[d];
    const bool shared = b.rank() == 2;
    if (!shared && (b.rank() != a.rank() || !std::equal(b.shape.begin(), b.shape.end() - 2, a.shape.begin())))
        throw OnnxError("MatMulInteger batches differ");
    const auto rows = shared ? batches * m : m;
    const auto za = zeroPoints(in, 2, a, rows, "A");
    if (in.size() > 2 && in[2] && in[2]->count() != 1 && shared && batches != 1)
        throw OnnxError("MatMulInteger with a zero point per row of a batch");
    const auto zb = zeroPoints(in, 3, b, n, "B");
    auto shape = a.shape;
    shape.back() = n;
    const bool aSigned = a.type == DataType::Int8, bSigned = b.type == DataType::Int8;
    const auto* prepared = shared ? dynamic_cast<const Prepared*>(node.prepared.get()) : nullptr;
    if (node.floatResult) {
        const float scale = resultScale(node, in);
        Value y = uninitialisedFloats(std::move(shape));
        if (shared)
            integerProduct(rows, n, k, a.q.data(), aSigned, za.data(), nullptr, b.q.data(), bSigned, zb.data(), prepared,
                nullptr, y.f.data(), scale);
        else
            for (std::int64_t i = 0; i < batches; ++i)
                integerProduct(m, n, k, a.q.data() + i * m * k, aSigned, za.data(), nullptr, b.q.data() + i * k * n,
                    bSigned, zb.data(), nullptr, nullptr, y.f.data() + i * m * n, scale);
        out.push_back(std::move(y));
        return;
    }
    std::int32_t* c = sumsStorage(std::size_t(batches * m * n));
    if (shared)
        integerProduct(rows, n, k, a.q.data(), aSigned, za.data(), nullptr, b.q.data(), bSigned, zb.data(), prepared, c,
            nullptr, 1.0f);
    else
        for (std::int64_t i = 0; i < batches; ++i)
            integerProduct(m, n, k, a.q.data() + i * m * k, aSigned, za.data(), b.q.data() + i * k * n, bSigned,
                zb.data(), c + i * m * n);
    out.push_back(int32Result(node, std::move(shape), c));
}

namespace {

// A convolution of one input and one output channel per group (the
// depthwise convolutions), summed directly: each output is a few taps, far
// too few for a product to pay for the packing of its operands.
void depthwise(const Value& x, const Value& w, std::int32_t zx, const std::vector<std::int32_t>& zw, std::int64_t channels,
    std::int64_t inH, std::int64_t inW, std::int64_t kH, std::int64_t kW, std::int64_t sH, std::int64_t sW, std::int64_t dH,
    std::int64_t dW, std::int64_t pH, std::int64_t pW, std::int64_t outH, std::int64_t outW, std::int32_t* c, float* f,
    float scale)
{
    const auto batch = x.shape[0];
    const auto positions = outH * outW;
    const bool xSigned = x.type == DataType::Int8, wSigned = w.type == DataType::Int8;
    parallelFor(batch * channels, 16, [&](std::int64_t first, std::int64_t last) {
        std::vector<std::int32_t> sums(static_cast<std::size_t>(positions)), taps(static_cast<std::size_t>(kH * kW));
        std::vector<std::int32_t> line(static_cast<std::size_t>(inW));
        for (auto plane = first; plane < last; ++plane) {
            const auto ch = plane % channels;
            const std::uint8_t* image = x.q.data() + plane * inH * inW;
            for (std::int64_t t = 0; t < kH * kW; ++t) {
                const auto v = w.q[std::size_t(ch * kH * kW + t)];
                taps[std::size_t(t)] = (wSigned ? std::int32_t(std::int8_t(v)) : std::int32_t(v)) - zw[std::size_t(ch)];
            }
            std::fill(sums.begin(), sums.end(), 0);
            for (std::int64_t ky = 0; ky < kH; ++ky)
                for (std::int64_t oy = 0; oy < outH; ++oy) {
                    const auto iy = oy * sH - pH + ky * dH;
                    if (iy < 0 || iy >= inH)
                        continue;
                    const std::uint8_t* in = image + iy * inW;
                    for (std::int64_t ix = 0; ix < inW; ++ix)
                        line[std::size_t(ix)] = (xSigned ? std::int32_t(std::int8_t(in[ix])) : std::int32_t(in[ix])) - zx;
                    std::int32_t* out = sums.data() + oy * outW;
                    for (std::int64_t kx = 0; kx < kW; ++kx) {
                        const auto tap = taps[std::size_t(ky * kW + kx)];
                        // The outputs whose tap falls inside the row:
                        // 0 <= ox sW + offset < inW.
                        const auto offset = kx * dW - pW;
                        const auto from = offset >= 0 ? 0 : (-offset + sW - 1) / sW;
                        const auto to = offset >= inW ? 0 : std::min<std::int64_t>(outW, (inW - 1 - offset) / sW + 1);
                        for (auto ox = from; ox < to; ++ox)
                            out[ox] += tap * line[std::size_t(ox * sW + offset)];
                    }
                }
            if (f)
                std::transform(sums.begin(), sums.end(), f + plane * positions, [scale](std::int32_t v) { return float(v) * scale; });
            else
                std::copy(sums.begin(), sums.end(), c + plane * positions);
        }
    });
}

} // namespace

void convInteger(const Node& node, const Inputs& in, std::vector<Value>& out)
{
    const auto& x = bytesOperand(in, 0, "x");
    const auto& w = bytesOperand(in, 1, "w");
    if (x.rank() < 3 || x.rank() > 4 || w.rank() != x.rank())
        throw OnnxError("ConvInteger needs one or two spatial dimensions, in input and weight alike");
    const std::size_t spatial = std::size_t(x.rank() - 2);
    const auto batch = x.shape[0], channels = x.shape[1], filters = w.shape[0];
    const auto group = node.intAttr("group", 1);
    if (group <= 0 || channels % group != 0 || filters % group != 0 || w.shape[1] * group != channels)
        throw OnnxError("ConvInteger weight does not match the input's channels and groups");
    auto kernel = node.intsAttr("kernel_shape");
    if (kernel.empty())
        kernel.assign(w.shape.begin() + 2, w.shape.end());
    const auto strides = node.intsAttr("strides", std::vector<std::int64_t>(spatial, 1));
    const auto pads = node.intsAttr("pads", std::vector<std::int64_t>(spatial * 2, 0));
    const auto dilations = node.intsAttr("dilations", std::vector<std::int64_t>(spatial, 1));
    if (kernel.size() != spatial || strides.size() != spatial || pads.size() != 2 * spatial || dilations.size() != spatial)
        throw OnnxError("ConvInteger window attributes do not match the input's rank");
    // Planes of one dimension are planes one row high.
    const auto dim = [&](const std::vector<std::int64_t>& v, int d, std::int64_t fallback) {
        return spatial == 2 ? v[std::size_t(d)] : (d == 0 ? fallback : v[0]);
    };
    const std::int64_t inH = spatial == 2 ? x.shape[2] : 1, inW = x.shape.back();
    const std::int64_t kH = dim(kernel, 0, 1), kW = dim(kernel, 1, 1);
    const std::int64_t sH = dim(strides, 0, 1), sW = dim(strides, 1, 1);
    const std::int64_t dH = dim(dilations, 0, 1), dW = dim(dilations, 1, 1);
    const std::int64_t pH = spatial == 2 ? pads[0] : 0, pW = spatial == 2 ? pads[1] : pads[0];
    const std::int64_t pHEnd = spatial == 2 ? pads[2] : 0, pWEnd = spatial == 2 ? pads[3] : pads[1];
    const auto outLength = [](std::int64_t n, std::int64_t k, std::int64_t s, std::int64_t p0, std::int64_t p1, std::int64_t d) {
        const auto room = n + p0 + p1 - d * (k - 1) - 1;
        if (room < 0)
            throw OnnxError("input is shorter than the kernel");
        return room / s + 1;
    };
    const auto outH = outLength(inH, kH, sH, pH, pHEnd, dH), outW = outLength(inW, kW, sW, pW, pWEnd, dW);
    const auto zx = zeroPoints(in, 2, x, 1, "x")[0];
    const auto zw = zeroPoints(in, 3, w, filters, "w");
    const auto perGroupIn = channels / group, perGroupOut = filters / group;
    const auto depth = perGroupIn * kH * kW, positions = outH * outW;
    std::vector<std::int64_t> shape = { batch, filters };
    if (spatial == 2)
        shape.push_back(outH);
    shape.push_back(outW);
    const bool xSigned = x.type == DataType::Int8, wSigned = w.type == DataType::Int8;
    Value floats;
    std::int32_t* c = nullptr;
    float* f = nullptr;
    if (node.floatResult) {
        floats = uninitialisedFloats(shape);
        f = floats.f.data();
    } else {
        c = sumsStorage(std::size_t(batch * filters * positions));
    }
    if (perGroupIn == 1 && perGroupOut == 1 && group > 1) {
        depthwise(x, w, zx, zw, group, inH, inW, kH, kW, sH, sW, dH, dW, pH, pW, outH, outW, c, f, resultScale(node, in));
    } else {
        const auto* prepared = group == 1 ? dynamic_cast<const Prepared*>(node.prepared.get()) : nullptr;
        const bool pointwise = kH == 1 && kW == 1 && sH == 1 && sW == 1 && pH == 0 && pW == 0 && pHEnd == 0 && pWEnd == 0;
        // The column matrix of one group: padding reads the input's zero
        // point, which the product takes off again, so padded taps add nothing.
        std::vector<std::uint8_t> columns(pointwise ? 0 : std::size_t(depth * positions));
        std::vector<std::int32_t> zc(std::size_t(positions), zx);
        for (std::int64_t n = 0; n < batch; ++n)
            for (std::int64_t g = 0; g < group; ++g) {
                const std::uint8_t* image = x.q.data() + (n * channels + g * perGroupIn) * inH * inW;
                const std::uint8_t* cols = image;
                if (!pointwise) {
                    for (std::int64_t ch = 0; ch < perGroupIn; ++ch)
                        for (std::int64_t ky = 0; ky < kH; ++ky)
                            for (std::int64_t kx = 0; kx < kW; ++kx) {
                                std::uint8_t* row = columns.data() + ((ch * kH + ky) * kW + kx) * positions;
                                for (std::int64_t oy = 0; oy < outH; ++oy) {
                                    const auto iy = oy * sH - pH + ky * dH;
                                    for (std::int64_t ox = 0; ox < outW; ++ox) {
                                        const auto ix = ox * sW - pW + kx * dW;
                                        row[oy * outW + ox] = iy < 0 || iy >= inH || ix < 0 || ix >= inW
                                            ? std::uint8_t(zx)
                                            : image[(ch * inH + iy) * inW + ix];
                                    }
                                }
                            }
                    cols = columns.data();
                }
                const auto at = (n * filters + g * perGroupOut) * positions;
                integerProduct(perGroupOut, positions, depth, prepared ? nullptr : w.q.data() + g * perGroupOut * depth,
                    wSigned, zw.data() + g * perGroupOut, prepared, cols, xSigned, zc.data(), nullptr,
                    c ? c + at : nullptr, f ? f + at : nullptr, resultScale(node, in));
            }
    }
    if (node.floatResult)
        out.push_back(std::move(floats));
    else
        out.push_back(int32Result(node, std::move(shape), c));
}

std::shared_ptr<const Onnx::Prepared> prepareWeights(const Node& node, const Inputs& constants)
{
    const auto at = [&](std::size_t k) { return k < constants.size() ? constants[k] : nullptr; };
    const Value* w = at(1);
    // The zero point must be a constant too, where there is one.
    const bool zeroKnown = node.inputs.size() < 4 || node.inputs[3] < 0 || at(3);
    if (!w || !w->isBytes() || !zeroKnown || w->q.size() != std::size_t(w->count()))
        return nullptr;
    Inputs in(constants.begin(), constants.end());
    const bool wSigned = w->type == DataType::Int8;
    std::shared_ptr<Prepared> prepared;
    if (node.op == "MatMulInteger" && w->rank() == 2) {
        const auto k = w->shape[0], n = w->shape[1];
        prepared = prepareColumns(k, n, w->q.data(), wSigned, zeroPoints(in, 3, *w, n, "B").data());
    } else if (node.op == "ConvInteger" && node.intAttr("group", 1) == 1 && w->rank() >= 3) {
        const auto filters = w->shape[0], depth = w->count() / std::max<std::int64_t>(filters, 1);
        prepared = prepareRows(filters, depth, w->q.data(), wSigned, zeroPoints(in, 3, *w, filters, "w").data());
    }
    if (prepared)
        prepared->valuesUnread = {1};
    return prepared;
}

} // namespace OstrelFfi::Onnx::Quantized
