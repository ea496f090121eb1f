#include "Gemm.h"

#include "Dispatch.h"

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace OstrelFfi::Onnx {

namespace {

bool hasAvx512()
{
    static const bool has = kernelsMay(KernelSet::Avx512);
    return has;
}

// Rows of A and columns of B one call of the kernel covers: 12 x 32 results
// in 24 registers, each step of k one load of two vectors of B and twelve
// broadcasts of A for 24 fused multiply-adds.
constexpr int tileRows = 12;
constexpr int tileColumns = 32;
// Steps of k per pass, so that a panel of B (kBlock x 32) stays in the
// first-level cache while every tile of rows reads it.
constexpr std::int64_t kBlock = 256;

// One tile of results from packed operands: `a` holds the tile's rows for
// each step of k side by side (tileRows values a step), `b` the panel's 32
// columns for each step. A panel 16 columns wide or less (the last of a
// row) takes one vector a row, not two.
template <int Rows, int Vectors>
__attribute__((target("avx512f"))) void tile(
    std::int64_t k, const float* a, const float* b, float* c, std::int64_t ldc, std::int64_t width, bool accumulate)
{
    const __mmask16 low = width >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << width) - 1);
    const __mmask16 high = width >= 32 ? __mmask16(0xFFFF) : width > 16 ? __mmask16((1u << (width - 16)) - 1) : 0;
    __m512 sum[Rows][Vectors];
    for (int r = 0; r < Rows; ++r) {
        sum[r][0] = accumulate ? _mm512_maskz_loadu_ps(low, c + r * ldc) : _mm512_setzero_ps();
        if constexpr (Vectors == 2)
            sum[r][1] = accumulate ? _mm512_maskz_loadu_ps(high, c + r * ldc + 16) : _mm512_setzero_ps();
    }
    for (std::int64_t p = 0; p < k; ++p, a += tileRows, b += tileColumns) {
        const __m512 b0 = _mm512_loadu_ps(b);
        const __m512 b1 = Vectors == 2 ? _mm512_loadu_ps(b + 16) : b0;
        for (int r = 0; r < Rows; ++r) {
            const __m512 av = _mm512_set1_ps(a[r]);
            sum[r][0] = _mm512_fmadd_ps(av, b0, sum[r][0]);
            if constexpr (Vectors == 2)
                sum[r][1] = _mm512_fmadd_ps(av, b1, sum[r][1]);
        }
    }
    for (int r = 0; r < Rows; ++r) {
        _mm512_mask_storeu_ps(c + r * ldc, low, sum[r][0]);
        if constexpr (Vectors == 2)
            _mm512_mask_storeu_ps(c + r * ldc + 16, high, sum[r][1]);
    }
}

// The same tile with B given as one pointer per step of k to its 32
// columns less `offset`, wherever they lie (the image itself, mostly).
template <int Rows, int Vectors>
__attribute__((target("avx512f"))) void tileFromRows(std::int64_t k, const float* a, const float* const* b,
    std::int64_t offset, float* c, std::int64_t ldc, std::int64_t width, bool accumulate)
{
    const __mmask16 low = width >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << width) - 1);
    const __mmask16 high = width >= 32 ? __mmask16(0xFFFF) : width > 16 ? __mmask16((1u << (width - 16)) - 1) : 0;
    __m512 sum[Rows][Vectors];
    for (int r = 0; r < Rows; ++r) {
        sum[r][0] = accumulate ? _mm512_maskz_loadu_ps(low, c + r * ldc) : _mm512_setzero_ps();
        if constexpr (Vectors == 2)
            sum[r][1] = accumulate ? _mm512_maskz_loadu_ps(high, c + r * ldc + 16) : _mm512_setzero_ps();
    }
    for (std::int64_t p = 0; p < k; ++p, a += tileRows) {
        const __m512 b0 = _mm512_loadu_ps(b[p] + offset);
        const __m512 b1 = Vectors == 2 ? _mm512_loadu_ps(b[p] + offset + 16) : b0;
        for (int r = 0; r < Rows; ++r) {
            const __m512 av = _mm512_set1_ps(a[r]);
            sum[r][0] = _mm512_fmadd_ps(av, b0, sum[r][0]);
            if constexpr (Vectors == 2)
                sum[r][1] = _mm512_fmadd_ps(av, b1, sum[r][1]);
        }
    }
    for (int r = 0; r < Rows; ++r) {
        _mm512_mask_storeu_ps(c + r * ldc, low, sum[r][0]);
        if constexpr (Vectors == 2)
            _mm512_mask_storeu_ps(c + r * ldc + 16, high, sum[r][1]);
    }
}

using RowTile
    = void (*)(std::int64_t, const float*, const float* const*, std::int64_t, float*, std::int64_t, std::int64_t, bool);
using Tile = void (*)(std::int64_t, const float*, const float*, float*, std::int64_t, std::int64_t, bool);

// The tiles by their rows (1 .. tileRows), of two vectors a row and of one.
template <int... Rows> struct TileTables {
    static constexpr std::array<Tile, sizeof...(Rows)> wide { &tile<Rows + 1, 2>... };
    static constexpr std::array<Tile, sizeof...(Rows)> narrow { &tile<Rows + 1, 1>... };
    static constexpr std::array<RowTile, sizeof...(Rows)> wideFromRows { &tileFromRows<Rows + 1, 2>... };
    static constexpr std::array<RowTile, sizeof...(Rows)> narrowFromRows { &tileFromRows<Rows + 1, 1>... };
};

template <int... Rows> constexpr auto tileTablesFor(std::integer_sequence<int, Rows...>)
{
    return TileTables<Rows...>();
}

using Tiles = decltype(tileTablesFor(std::make_integer_sequence<int, tileRows>()));

Tile tileFor(std::int64_t rows, std::int64_t width)
{
    return (width > 16 ? Tiles::wide : Tiles::narrow)[std::size_t(rows - 1)];
}

RowTile tileFromRowsFor(std::int64_t rows, std::int64_t width)
{
    return (width > 16 ? Tiles::wideFromRows : Tiles::narrowFromRows)[std::size_t(rows - 1)];
}

// A tile by tile, each step's rows side by side, zero past m.
__attribute__((target("avx512f"))) void packRows(
    std::int64_t m, std::int64_t k, const float* a, std::int64_t lda, float* packed)
{
    const auto rowTiles = (m + tileRows - 1) / tileRows;
    for (std::int64_t t = 0; t < rowTiles; ++t) {
        float* out = packed + t * tileRows * k;
        const auto rows = std::min<std::int64_t>(tileRows, m - t * tileRows);
        for (std::int64_t p = 0; p < k; ++p, out += tileRows) {
            for (std::int64_t r = 0; r < rows; ++r)
                out[r] = a[(t * tileRows + r) * lda + p];
            for (std::int64_t r = rows; r < tileRows; ++r)
                out[r] = 0.0f;
        }
    }
}

__attribute__((target("avx512f"))) __mmask16 lanes(std::int64_t from, std::int64_t to)
{
    if (to <= from)
        return 0;
    return __mmask16(((1u << (to - from)) - 1) << from);
}

// Panels of B a pass over A's row tiles covers.
constexpr std::int64_t panelsPerPass = 8;

// The product over packed A, panels of B at a time (`fill` writes rows
// p .. p + depth of B's columns j .. j + 32 into one, zero past n). Each
// pass packs up to eight panels of B, which stay in the second-level cache,
// and every row tile of A runs over all of them while its own rows stay in
// the first: A, the weights of a layer (megabytes, read from memory on
// every run), is read once per pass instead of once per panel.
template <typename Fill>
__attribute__((target("avx512f"))) void ownProduct(std::int64_t m, std::int64_t n, std::int64_t k,
    const float* packedA, const Fill& fill, float beta, float* c, std::int64_t ldc)
{
    const auto rowTiles = (m + tileRows - 1) / tileRows;
    constexpr auto panelSize = kBlock * tileColumns;
    thread_local std::vector<float> packedB;
    packedB.resize(std::size_t(panelSize * panelsPerPass));
    for (std::int64_t j0 = 0; j0 < n; j0 += tileColumns * panelsPerPass) {
        const auto panels = std::min(panelsPerPass, (n - j0 + tileColumns - 1) / tileColumns);
        for (std::int64_t p = 0; p < k; p += kBlock) {
            const auto depth = std::min(kBlock, k - p);
            for (std::int64_t q = 0; q < panels; ++q) {
                const auto j = j0 + q * tileColumns;
                fill(packedB.data() + q * panelSize, j, std::min<std::int64_t>(tileColumns, n - j), p, depth);
            }
            const bool accumulate = p > 0 || beta != 0.0f;
            for (std::int64_t t = 0; t < rowTiles; ++t) {
                const auto rows = std::min<std::int64_t>(tileRows, m - t * tileRows);
                for (std::int64_t q = 0; q < panels; ++q) {
                    const auto j = j0 + q * tileColumns;
                    const auto width = std::min<std::int64_t>(tileColumns, n - j);
                    tileFor(rows, width)(depth, packedA + (t * k + p) * tileRows, packedB.data() + q * panelSize,
                        c + t * tileRows * ldc + j, ldc, width, accumulate);
                }
            }
        }
    }
}

// The product over packed A and B packed panel by panel (each panel its k
// rows of 32 columns, one after another): as ownProduct, with the panels
// read where they lie instead of filled for every pass.
__attribute__((target("avx512f"))) void ownProductOfPanels(std::int64_t m, std::int64_t n, std::int64_t k,
    const float* packedA, const float* packedB, float beta, float* c, std::int64_t ldc)
{
    const auto rowTiles = (m + tileRows - 1) / tileRows;
    for (std::int64_t j0 = 0; j0 < n; j0 += tileColumns * panelsPerPass) {
        const auto panels = std::min(panelsPerPass, (n - j0 + tileColumns - 1) / tileColumns);
        for (std::int64_t p = 0; p < k; p += kBlock) {
            const auto depth = std::min(kBlock, k - p);
            const bool accumulate = p > 0 || beta != 0.0f;
            for (std::int64_t t = 0; t < rowTiles; ++t) {
                const auto rows = std::min<std::int64_t>(tileRows, m - t * tileRows);
                for (std::int64_t q = 0; q < panels; ++q) {
                    const auto j = j0 + q * tileColumns;
                    const auto width = std::min<std::int64_t>(tileColumns, n - j);
                    tileFor(rows, width)(depth, packedA + (t * k + p) * tileRows, packedB + (j * k + p * tileColumns),
                        c + t * tileRows * ldc + j, ldc, width, accumulate);
                }
            }
        }
    }
}

// C = A b + beta C for a single column b (row stride ldb) over packed A:
// a row tile's values for a step of k lie side by side, so each step is
// one multiply-add of them by b's value, where the panels' kernel would
// compute 16 columns to keep one (the embedding model's last product).
__attribute__((target("avx512f"))) void ownColumnProduct(std::int64_t m, std::int64_t k, const float* packedA,
    const float* b, std::int64_t ldb, float beta, float* c, std::int64_t ldc)
{
    constexpr __mmask16 tileLanes = (1u << tileRows) - 1;
    const auto rowTiles = (m + tileRows - 1) / tileRows;
    for (std::int64_t t = 0; t < rowTiles; ++t) {
        const float* a = packedA + t * k * tileRows;
        __m512 sum[4] = { _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps() };
        std::int64_t p = 0;
        for (; p + 4 <= k; p += 4)
            for (int u = 0; u < 4; ++u)
                sum[u] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(tileLanes, a + (p + u) * tileRows),
                    _mm512_set1_ps(b[(p + u) * ldb]), sum[u]);
        for (; p < k; ++p)
            sum[0] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(tileLanes, a + p * tileRows), _mm512_set1_ps(b[p * ldb]), sum[0]);
        alignas(64) float total[16];
        _mm512_store_ps(total, _mm512_add_ps(_mm512_add_ps(sum[0], sum[1]), _mm512_add_ps(sum[2], sum[3])));
        const auto rows = std::min<std::int64_t>(tileRows, m - t * tileRows);
        for (std::int64_t r = 0; r < rows; ++r) {
            float& out = c[(t * tileRows + r) * ldc];
            out = beta != 0.0f ? out + total[r] : total[r];
        }
    }
}

// Panels of a B stored as a matrix (or as its transpose).
struct MatrixPanels {
    const float* b;
    std::int64_t ldb;
    bool transposed;
    const RowTransform* transform = nullptr;

    __attribute__((target("avx512f"))) void operator()(
        float* panel, std::int64_t j, std::int64_t width, std::int64_t p, std::int64_t depth) const
    {
        if (transform) {
            transformed(panel, j, width, p, depth);
            return;
        }
        if (transposed) {
            for (std::int64_t q = 0; q < depth; ++q, panel += tileColumns) {
                for (std::int64_t col = 0; col < width; ++col)
                    panel[col] = b[(j + col) * ldb + p + q];
                std::fill(panel + width, panel + tileColumns, 0.0f);
            }
            return;
        }
        const __mmask16 low = lanes(0, std::clamp<std::int64_t>(width, 0, 16));
        const __mmask16 high = lanes(0, std::clamp<std::int64_t>(width - 16, 0, 16));
        for (std::int64_t q = 0; q < depth; ++q, panel += tileColumns) {
            const float* row = b + (p + q) * ldb + j;
            _mm512_storeu_ps(panel, _mm512_maskz_loadu_ps(low, row));
            _mm512_storeu_ps(panel + 16, _mm512_maskz_loadu_ps(high, row + 16));
        }
    }

    __attribute__((target("avx512f"))) void transformed(
        float* panel, std::int64_t j, std::int64_t width, std::int64_t p, std::int64_t depth) const
    {
        const __mmask16 low = lanes(0, std::clamp<std::int64_t>(width, 0, 16));
        const __mmask16 high = lanes(0, std::clamp<std::int64_t>(width - 16, 0, 16));
        const __m512 floor = transform->relu ? _mm512_setzero_ps() : _mm512_set1_ps(-__builtin_inff());
        for (std::int64_t q = 0; q < depth; ++q, panel += tileColumns) {
            const float* row = b + (p + q) * ldb + j;
            const __m512 scale = _mm512_set1_ps(transform->scale[p + q]);
            const __m512 shift = _mm512_set1_ps(transform->shift[p + q]);
            _mm512_storeu_ps(panel,
                _mm512_maskz_max_ps(low, _mm512_fmadd_ps(_mm512_maskz_loadu_ps(low, row), scale, shift), floor));
            _mm512_storeu_ps(panel + 16,
                _mm512_maskz_max_ps(high, _mm512_fmadd_ps(_mm512_maskz_loadu_ps(high, row + 16), scale, shift), floor));
        }
    }
};

// The rows of B for a convolution whose output columns are consecutive
// positions of one output row, found in the image itself: row q of B is
// channel q / (kh kw), tap (ky, kx); its column j is image row rowStart +
// ky dilationH of that channel at j + shift + kx dilationW, zero outside the
// image. A row whose 32 columns lie inside the image is read where it lies;
// only rows at the image's edges are copied (with their zeros) into
// `spare`. So no column matrix is built.
__attribute__((target("avx512f"))) void shiftedRows(const float* image, const ConvolutionRows& rows, std::int64_t j,
    std::int64_t width, std::int64_t p, std::int64_t depth, const float** out, float* spare, const float* zeros)
{
    // The row's channel and taps, stepped along with q (no divisions in the
    // loop).
    const auto taps = rows.kernelHeight * rows.kernelWidth;
    std::int64_t ky = (p % taps) / rows.kernelWidth;
    std::int64_t kx = p % rows.kernelWidth;
    const float* plane = image + (p / taps) * rows.height * rows.width;
    for (std::int64_t q = 0; q < depth; ++q) {
        const auto y = rows.rowStart + ky * rows.dilationHeight;
        const auto start = j + rows.shift + kx * rows.dilationWidth;
        if (y < 0 || y >= rows.height) {
            out[q] = zeros;
        } else if (start >= 0 && start + tileColumns <= rows.width) {
            out[q] = plane + y * rows.width + start;
        } else {
            const float* line = plane + y * rows.width;
            // Columns of this panel whose source lies inside the row.
            const auto lo = std::clamp<std::int64_t>(-start, 0, width);
            const auto hi = std::clamp<std::int64_t>(rows.width - start, lo, width);
            for (std::int64_t base = 0; base < tileColumns; base += 16) {
                const auto from = std::clamp<std::int64_t>(lo - base, 0, 16);
                const auto to = std::clamp<std::int64_t>(hi - base, from, 16);
                // Lanes from..to take consecutive values of the row.
                _mm512_storeu_ps(spare + base,
                    from < to ? _mm512_maskz_expandloadu_ps(lanes(from, to), line + start + base + from)
                              : _mm512_setzero_ps());
            }
            out[q] = spare;
            spare += tileColumns;
        }
        if (++kx == rows.kernelWidth) {
            kx = 0;
            if (++ky == rows.kernelHeight) {
                ky = 0;
                plane += rows.height * rows.width;
            }
        }
    }
}

// Block by block of k, so that the block's rows of A stay in the
// first-level cache over the whole output row. Panels whose columns lie
// inside the image on every row of B read the rows where they lie: the
// pointers found for the first of them serve all, shifted by the panels'
// distance (rows outside the image point into zeros as long as the output
// row). Only the panels at the image's edges find rows of their own.
__attribute__((target("avx512f"))) void ownShiftedProduct(std::int64_t m, std::int64_t n, std::int64_t k,
    const float* packedA, const float* image, const ConvolutionRows& rows, float beta, float* c, std::int64_t ldc)
{
    const auto rowTiles = (m + tileRows - 1) / tileRows;
    // Steps of k in equal blocks of at most 128: the rows of A and of the
    // image that a block's row tiles read (a 3 x 3 convolution of 32
    // channels has 288 of each) then stay in the first-level cache together.
    const auto blocks = (k + 127) / 128;
    const auto step = (k + blocks - 1) / blocks;
    thread_local std::vector<float> zeros;
    thread_local std::vector<float> spare;
    thread_local std::vector<const float*> pointers, inside;
    if (zeros.size() < std::size_t(n + tileColumns))
        zeros.assign(std::size_t(n + tileColumns), 0.0f);
    spare.resize(std::size_t(step * tileColumns));
    pointers.resize(std::size_t(step));
    inside.resize(std::size_t(step));
    // Panels j with every tap's columns j + shift + kx dilation .. + 32
    // inside the row: from the first multiple of 32 at or past -shift to
    // the last whose reach ends inside.
    const auto reach = (rows.kernelWidth - 1) * rows.dilationWidth + tileColumns;
    const auto firstInside = std::max<std::int64_t>(0, (-rows.shift + tileColumns - 1) / tileColumns * tileColumns);
    const auto lastInside = rows.width - rows.shift - reach; // the largest such j, if not below firstInside
    for (std::int64_t p = 0; p < k; p += step) {
        const auto depth = std::min(step, k - p);
        const bool accumulate = p > 0 || beta != 0.0f;
        bool found = false;
        for (std::int64_t j = 0; j < n; j += tileColumns) {
            const auto width = std::min<std::int64_t>(tileColumns, n - j);
            const bool shared = width == tileColumns && j >= firstInside && j <= lastInside;
            std::int64_t offset = 0;
            const float* const* from = pointers.data();
            if (shared) {
                if (!found)
                    shiftedRows(image, rows, firstInside, tileColumns, p, depth, inside.data(), spare.data(), zeros.data());
                found = true;
                offset = j - firstInside;
                from = inside.data();
            } else {
                shiftedRows(image, rows, j, width, p, depth, pointers.data(), spare.data(), zeros.data());
            }
            for (std::int64_t t = 0; t < rowTiles; ++t) {
                const auto rowsHere = std::min<std::int64_t>(tileRows, m - t * tileRows);
                tileFromRowsFor(rowsHere, width)(depth, packedA + (t * k + p) * tileRows, from, offset,
                    c + t * tileRows * ldc + j, ldc, width, accumulate);
            }
        }
    }
}

__attribute__((target("avx512f"))) void ownGemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a,
    std::int64_t lda, const float* b, std::int64_t ldb, bool transposeB, float beta, float* c, std::int64_t ldc)
{
    const auto rowTiles = (m + tileRows - 1) / tileRows;
    thread_local std::vector<float> packedA;
    packedA.resize(std::size_t(rowTiles * tileRows * k));
    packRows(m, k, a, lda, packedA.data());
    if (n == 1)
        ownColumnProduct(m, k, packedA.data(), b, transposeB ? 1 : ldb, beta, c, ldc);
    else
        ownProduct(m, n, k, packedA.data(), MatrixPanels { b, ldb, transposeB }, beta, c, ldc);
}

// y += M x, M given as its transpose: each step of x adds one contiguous
// row of mt to 256 results held in registers.
__attribute__((target("avx512f"))) void ownMatVec(
    const float* mt, std::int64_t rows, std::int64_t columns, const float* x, float* y)
{
    constexpr int vectors = 16;
    std::int64_t g = 0;
    for (; g + vectors * 16 <= rows; g += vectors * 16) {
        __m512 sum[vectors];
        for (int v = 0; v < vectors; ++v)
            sum[v] = _mm512_loadu_ps(y + g + 16 * v);
        const float* row = mt + g;
        for (std::int64_t k = 0; k < columns; ++k, row += rows) {
            const __m512 xk = _mm512_set1_ps(x[k]);
            for (int v = 0; v < vectors; ++v)
                sum[v] = _mm512_fmadd_ps(xk, _mm512_loadu_ps(row + 16 * v), sum[v]);
        }
        for (int v = 0; v < vectors; ++v)
            _mm512_storeu_ps(y + g + 16 * v, sum[v]);
    }
    for (; g < rows; g += 16) {
        const auto width = std::min<std::int64_t>(16, rows - g);
        const __mmask16 mask = width >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << width) - 1);
        __m512 sum = _mm512_maskz_loadu_ps(mask, y + g);
        for (std::int64_t k = 0; k < columns; ++k)
            sum = _mm512_fmadd_ps(_mm512_set1_ps(x[k]), _mm512_maskz_loadu_ps(mask, mt + k * rows + g), sum);
        _mm512_mask_storeu_ps(y + g, mask, sum);
    }
}

} // namespace

bool ownKernelServes(bool avx512, std::string blasCore)
{
    // Our kernel where the processor has AVX-512 and the BLAS does not use
    // it: Debian's OpenBLAS names its AVX2 kernels then ("Haswell", "Zen"),
    // and falls back to its SSE3 ones ("Prescott") on a processor newer than
    // it knows, which runs the products at a quarter of the speed. Only its
    // AVX-512 kernels are left to it.
    if (!avx512)
        return false;
    std::transform(blasCore.begin(), blasCore.end(), blasCore.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    return blasCore != "skylakex" && blasCore != "cooperlake" && blasCore != "sapphirerapids";
}

bool ownGemmKernel()
{
    static const bool own = ownKernelServes(hasAvx512(), openblas_get_corename());
    return own;
}

void gemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
    std::int64_t ldb, float beta, float* c, std::int64_t ldc, bool transposeB)
{
    if (m == 0 || n == 0)
        return;
    if (k == 0) {
        if (beta == 0)
            for (std::int64_t i = 0; i < m; ++i)
                std::fill_n(c + i * ldc, n, 0.0f);
        return;
    }
    if (ownGemmKernel()) {
        ownGemm(m, n, k, a, lda, b, ldb, transposeB, beta, c, ldc);
        return;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, int(m), int(n), int(k), 1.0f, a,
        int(lda), b, int(ldb), beta, c, int(ldc));
}

bool ownConvolutionKernel()
{
    return hasAvx512();
}

std::size_t PackedRows::storageSize(std::int64_t m, std::int64_t k, bool shifted)
{
    if (!(shifted ? ownConvolutionKernel() : ownGemmKernel()) || m <= 0 || k <= 0)
        return 0;
    return std::size_t((m + tileRows - 1) / tileRows * tileRows * k);
}

PackedRows::PackedRows(std::int64_t m, std::int64_t k, const float* a, std::int64_t lda, float* storage, bool shifted)
    : m_rows(m)
    , m_depth(k)
    , m_a(a)
    , m_lda(lda)
{
    if (storageSize(m, k, shifted) > 0) {
        packRows(m, k, a, lda, storage);
        m_packed = storage;
        // A packed form reads A no more, which may go.
        m_a = nullptr;
    }
}

PackedRows PackedRows::rows(std::int64_t first, std::int64_t count) const
{
    PackedRows part;
    part.m_rows = count;
    part.m_depth = m_depth;
    part.m_a = m_a ? m_a + first * m_lda : nullptr;
    part.m_lda = m_lda;
    if (m_packed)
        part.m_packed = m_packed + first / tileRows * tileRows * m_depth;
    return part;
}

std::int64_t PackedRows::rowStep() const
{
    return m_packed ? tileRows : 1;
}

void gemm(const PackedRows& a, std::int64_t n, const float* b, std::int64_t ldb, float beta, float* c, std::int64_t ldc)
{
    if (!a.m_packed || n == 0) {
        gemm(a.m_rows, n, a.m_depth, a.m_a, a.m_lda, b, ldb, beta, c, ldc);
        return;
    }
    if (n == 1)
        ownColumnProduct(a.m_rows, a.m_depth, a.m_packed, b, ldb, beta, c, ldc);
    else
        ownProduct(a.m_rows, n, a.m_depth, a.m_packed, MatrixPanels { b, ldb, false }, beta, c, ldc);
}

std::size_t PackedColumns::storageSize(std::int64_t k, std::int64_t n)
{
    if (!ownGemmKernel() || k <= 0 || n <= 0)
        return 0;
    return std::size_t((n + tileColumns - 1) / tileColumns * tileColumns * k);
}

PackedColumns::PackedColumns(std::int64_t k, std::int64_t n, const float* b, std::int64_t ldb, float* storage)
    : m_depth(k)
    , m_columns(n)
    , m_b(b)
    , m_ldb(ldb)
{
    if (storageSize(k, n) == 0)
        return;
    const MatrixPanels fill { b, ldb, false };
    for (std::int64_t j = 0; j < n; j += tileColumns)
        fill(storage + j * k, j, std::min<std::int64_t>(tileColumns, n - j), 0, k);
    m_packed = storage;
    // The panels read B no more, which may go.
    m_b = nullptr;
}

PackedColumns PackedColumns::columns(std::int64_t first, std::int64_t count) const
{
    PackedColumns part;
    part.m_depth = m_depth;
    part.m_columns = count;
    part.m_b = m_b ? m_b + first : nullptr;
    part.m_ldb = m_ldb;
    if (m_packed)
        part.m_packed = m_packed + first / tileColumns * tileColumns * m_depth;
    return part;
}

std::int64_t PackedColumns::columnStep() const
{
    return m_packed ? tileColumns : 1;
}

void gemm(
    std::int64_t m, const float* a, std::int64_t lda, const PackedColumns& b, float beta, float* c, std::int64_t ldc)
{
    if (!b.m_packed) {
        gemm(m, b.m_columns, b.m_depth, a, lda, b.m_b, b.m_ldb, beta, c, ldc);
        return;
    }
    if (m == 0 || b.m_columns == 0)
        return;
    thread_local std::vector<float> packedA;
    packedA.resize(std::size_t((m + tileRows - 1) / tileRows * tileRows * b.m_depth));
    packRows(m, b.m_depth, a, lda, packedA.data());
    ownProductOfPanels(m, b.m_columns, b.m_depth, packedA.data(), b.m_packed, beta, c, ldc);
}

bool gemm(const PackedRows& a, std::int64_t n, const float* b, std::int64_t ldb, const RowTransform& transform,
    float beta, float* c, std::int64_t ldc)
{
    if (!a.m_packed)
        return false;
    if (n > 0)
        ownProduct(a.m_rows, n, a.m_depth, a.m_packed, MatrixPanels { b, ldb, false, &transform }, beta, c, ldc);
    return true;
}

bool convolveShifted(const PackedRows& a, std::int64_t n, const float* image, const ConvolutionRows& rows, float beta,
    float* c, std::int64_t ldc)
{
    if (!a.m_packed || n == 0 || rows.kernelHeight <= 0 || rows.kernelWidth <= 0)
        return false;
    ownShiftedProduct(a.m_rows, n, a.m_depth, a.m_packed, image, rows, beta, c, ldc);
    return true;
}

} // namespace OstrelFfi::Onnx

namespace OstrelFfi::Onnx {

void matVecTransposed(const float* mt, std::int64_t rows, std::int64_t columns, const float* x, float* y)
{
    if (rows == 0 || columns == 0)
        return;
    // Unlike the products, the BLAS's AVX-512 kernels for this one lose to
    // ours too (a recurrent layer's steps ran 15 % slower through them).
    if (hasAvx512())
        ownMatVec(mt, rows, columns, x, y);
    else
        cblas_sgemv(CblasRowMajor, CblasTrans, int(columns), int(rows), 1.0f, mt, int(rows), x, 1, 1.0f, y, 1);
}

} // namespace OstrelFfi::Onnx
