#include "Fixtures.h"

#include "Gemm.h"
#include "Kernels.h"
#include "Model.h"
#include "ostrel_ffi/Operations.h"

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The matrix products behind convolutions, linear layers and recurrent
// steps, against sums in double precision, over shapes that leave partial
// tiles and split the depth; and whole runs of the replicas that reuse one
// model's recycled storage and threads.

namespace {

std::vector<float> randomValues(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = value(random);
    return v;
}

struct ProductCase {
    std::int64_t m, n, k;
    bool transposeB;
    float beta;
};

class Products : public ::testing::TestWithParam<ProductCase> { };

TEST_P(Products, MatchDoublePrecisionSums)
{
    const auto [m, n, k, transposeB, beta] = GetParam();
    // Row strides wider than the rows, as blocks of wider matrices are.
    const std::int64_t lda = k + 3, ldc = n + 5;
    const std::int64_t ldb = transposeB ? k + 2 : n + 7;
    const auto a = randomValues(std::size_t(m * lda), 1);
    const auto b = randomValues(std::size_t((transposeB ? n : k) * ldb), 2);
    auto c = randomValues(std::size_t(m * ldc), 3);
    const auto before = c;
    OstrelFfi::Onnx::gemm(m, n, k, a.data(), lda, b.data(), ldb, beta, c.data(), ldc, transposeB);
    for (std::int64_t i = 0; i < m; ++i) {
        for (std::int64_t j = 0; j < ldc; ++j) {
            const auto at = std::size_t(i * ldc + j);
            if (j >= n) {
                ASSERT_EQ(c[at], before[at]) << "wrote past the row at " << i << "," << j;
                continue;
            }
            double sum = beta != 0 ? double(before[at]) : 0.0;
            for (std::int64_t p = 0; p < k; ++p)
                sum += double(a[std::size_t(i * lda + p)])
                    * double(transposeB ? b[std::size_t(j * ldb + p)] : b[std::size_t(p * ldb + j)]);
            ASSERT_NEAR(c[at], sum, 1e-4 * std::max(1.0, std::sqrt(double(k)))) << i << "," << j;
        }
    }
}

// Tiles are 12 rows by 32 columns and the depth is taken 256 at a time; a
// single column has a kernel of its own.
INSTANTIATE_TEST_SUITE_P(Shapes, Products,
    ::testing::Values(ProductCase{1, 1, 1, false, 0}, ProductCase{12, 32, 256, false, 0},
        ProductCase{13, 33, 257, false, 1}, ProductCase{32, 250, 288, false, 1}, ProductCase{80, 70, 251, false, 0},
        ProductCase{25, 31, 600, false, 1}, ProductCase{20, 40, 520, false, 0}, ProductCase{7, 5, 3, false, 1},
        ProductCase{30, 512, 60, true, 1}, ProductCase{589, 45, 256, true, 0}, ProductCase{3, 17, 300, true, 1},
        ProductCase{4, 9, 0, false, 0}, ProductCase{25, 1, 603, false, 1}, ProductCase{13, 1, 257, true, 0}),
    [](const auto& info) {
        const auto& p = info.param;
        return std::to_string(p.m) + "x" + std::to_string(p.n) + "x" + std::to_string(p.k)
            + (p.transposeB ? "_transposed" : "") + (p.beta != 0 ? "_accumulated" : "");
    });

// B prepared once, as a linear layer's weights are: whole, and split into
// the column blocks threads take, against the same double-precision sums.
TEST_P(Products, WithPreparedColumnsMatchDoublePrecisionSums)
{
    const auto [m, n, k, transposeB, beta] = GetParam();
    if (transposeB)
        GTEST_SKIP() << "prepared columns are of B as it is stored";
    const std::int64_t lda = k + 3, ldc = n + 5, ldb = n + 7;
    const auto a = randomValues(std::size_t(m * lda), 1);
    auto b = randomValues(std::size_t(k * ldb), 2);
    const auto original = b;
    std::vector<float> storage(OstrelFfi::Onnx::PackedColumns::storageSize(k, n));
    const OstrelFfi::Onnx::PackedColumns prepared(k, n, b.data(), ldb, storage.data());
    // A packed B is read no more.
    if (!storage.empty())
        std::fill(b.begin(), b.end(), std::nanf(""));
    const auto step = prepared.columnStep();
    for (const std::int64_t block : { n, step, 3 * step }) {
        auto c = randomValues(std::size_t(m * ldc), 3);
        const auto before = c;
        for (std::int64_t first = 0; first < n; first += block)
            OstrelFfi::Onnx::gemm(m, a.data(), lda, prepared.columns(first, std::min(block, n - first)), beta,
                c.data() + first, ldc);
        for (std::int64_t i = 0; i < m; ++i) {
            for (std::int64_t j = 0; j < ldc; ++j) {
                const auto at = std::size_t(i * ldc + j);
                if (j >= n) {
                    ASSERT_EQ(c[at], before[at]) << "wrote past the row at " << i << "," << j;
                    continue;
                }
                double sum = beta != 0 ? double(before[at]) : 0.0;
                for (std::int64_t p = 0; p < k; ++p)
                    sum += double(a[std::size_t(i * lda + p)]) * double(original[std::size_t(p * ldb + j)]);
                ASSERT_NEAR(c[at], sum, 1e-4 * std::max(1.0, std::sqrt(double(k))))
                    << i << "," << j << " in blocks of " << block;
            }
        }
    }
}

struct PreparedMatMulCase {
    std::vector<std::int64_t> shapeA;
    std::int64_t n;
};

class PreparedMatMul : public ::testing::TestWithParam<PreparedMatMulCase> { };

// A MatMul whose weights were prepared when the model was loaded, and then
// dropped, gives what the product of the weights themselves gives, for
// leading dimensions of any rank and depths and widths that leave tiles,
// panels and blocks of depth partly filled.
TEST_P(PreparedMatMul, MatchesTheProductOfTheWeights)
{
    using namespace OstrelFfi::Onnx;
    const auto& [shapeA, n] = GetParam();
    const auto k = shapeA.back();
    Value a = Value::floats(shapeA), w = Value::floats({ k, n });
    const auto av = randomValues(a.f.size(), 7), wv = randomValues(w.f.size(), 8);
    std::copy(av.begin(), av.end(), a.f.begin());
    std::copy(wv.begin(), wv.end(), w.f.begin());
    Node node;
    node.op = "MatMul";
    std::vector<Value> plain, prepared;
    Kernels::matMul(node, { &a, &w }, plain);
    node.prepared = Kernels::prepareMatMul(node, { &a, &w });
    if (node.prepared) {
        ASSERT_EQ(node.prepared->valuesUnread, std::vector<std::size_t> { 1 });
        Floats().swap(w.f);
    }
    Kernels::matMul(node, { &a, &w }, prepared);
    ASSERT_EQ(prepared.at(0).shape, plain.at(0).shape);
    for (std::size_t i = 0; i < plain[0].f.size(); ++i)
        ASSERT_NEAR(prepared[0].f[i], plain[0].f[i], 1e-4 * std::max(1.0, std::sqrt(double(k)))) << i;
}

INSTANTIATE_TEST_SUITE_P(Shapes, PreparedMatMul,
    ::testing::Values(PreparedMatMulCase { { 257 }, 33 }, PreparedMatMulCase { { 13, 300 }, 70 },
        PreparedMatMulCase { { 2, 3, 7, 513 }, 45 }, PreparedMatMulCase { { 1, 150, 96 }, 31 },
        PreparedMatMulCase { { 5, 1 }, 1 }));

class RecurrentProducts : public ::testing::TestWithParam<std::pair<std::int64_t, std::int64_t>> { };

TEST_P(RecurrentProducts, AddTheMatrixTimesTheVector)
{
    const auto [rows, columns] = GetParam();
    const auto transposed = randomValues(std::size_t(rows * columns), 4);
    const auto x = randomValues(std::size_t(columns), 5);
    auto y = randomValues(std::size_t(rows), 6);
    const auto before = y;
    OstrelFfi::Onnx::matVecTransposed(transposed.data(), rows, columns, x.data(), y.data());
    for (std::int64_t g = 0; g < rows; ++g) {
        double sum = before[std::size_t(g)];
        for (std::int64_t k = 0; k < columns; ++k)
            sum += double(transposed[std::size_t(k * rows + g)]) * double(x[std::size_t(k)]);
        ASSERT_NEAR(y[std::size_t(g)], sum, 1e-4) << g;
    }
}

// 512 x 128 is a gate block of the published segmentation model; the others
// leave vectors and blocks of 256 results partly filled.
INSTANTIATE_TEST_SUITE_P(Shapes, RecurrentProducts,
    ::testing::Values(std::pair<std::int64_t, std::int64_t>{512, 128}, std::pair<std::int64_t, std::int64_t>{531, 7},
        std::pair<std::int64_t, std::int64_t>{64, 16}, std::pair<std::int64_t, std::int64_t>{5, 1}));

float largestDifference(const OstrelFfi::Tensor& a, const OstrelFfi::Tensor& b)
{
    EXPECT_EQ(a.shape, b.shape);
    float worst = 0;
    for (std::size_t i = 0; i < std::min(a.data.size(), b.data.size()); ++i)
        worst = std::max(worst, std::fabs(a.data[i] - b.data[i]) / std::max(1.0f, std::fabs(b.data[i])));
    return worst;
}

// Runs of one model hand their storage on to the next: a short input after
// a long one and a long one after a short one must not see what earlier
// runs left, on one thread or several.
// Our product kernel takes over wherever the processor has AVX-512 and the
// BLAS would not use it, also when the BLAS does not know the processor and
// falls back to its oldest kernels.
TEST(ProductKernel, ServesWhereTheBlasLeavesAvx512Unused)
{
    const std::vector<std::tuple<bool, const char*, bool>> cases = {
        { true, "Haswell", true },
        { true, "Zen", true },
        { true, "Prescott", true },
        { true, "Sandybridge", true },
        { true, "SkylakeX", false },
        { true, "COOPERLAKE", false },
        { true, "SapphireRapids", false },
        { false, "Prescott", false },
        { false, "Haswell", false },
    };
    for (const auto& [avx512, core, own] : cases)
        EXPECT_EQ(ownKernelServes(avx512, core), own) << core << (avx512 ? " with" : " without") << " AVX-512";
}

TEST(OnnxRuns, StorageAndThreadsOfEarlierRunsLeaveNoTrace)
{
    const auto folder = OstrelTests::modelsFolder();
    auto model = OstrelFfi::Onnx::Model::load(folder + "/embedding.onnx");
    const int before = OstrelFfi::Onnx::threadCount();
    for (const int threads : {1, 3}) {
        OstrelFfi::Onnx::setThreadCount(threads);
        for (const int frames : {523, 98, 200, 523}) {
            const auto name = std::to_string(frames);
            const auto feats = OstrelTests::readTensor(folder + "/embedding_" + name + ".in.pb");
            const auto expected = OstrelTests::readTensor(folder + "/embedding_" + name + ".out.pb");
            const auto outputs = model->run({{"feats", feats}});
            EXPECT_LT(largestDifference(*OstrelFfi::findTensor(outputs, "embs"), expected), 1e-4f)
                << frames << " frames on " << threads << " threads";
        }
    }
    auto segmentation = OstrelFfi::Onnx::Model::load(folder + "/segmentation.onnx");
    const auto input = OstrelTests::readTensor(folder + "/segmentation.in.pb");
    const auto expected = OstrelTests::readTensor(folder + "/segmentation.out.pb");
    for (const int threads : {4, 1}) {
        OstrelFfi::Onnx::setThreadCount(threads);
        for (int run = 0; run < 2; ++run) {
            const auto outputs = segmentation->run({{segmentation->inputNames().at(0), input}});
            EXPECT_LT(largestDifference(*OstrelFfi::findTensor(outputs, "output"), expected), 1e-4f)
                << "run " << run << " on " << threads << " threads";
        }
    }
    OstrelFfi::Onnx::setThreadCount(before);
}

// Storage that a kernel made outside the arena and handed back with the
// rest is not kept run after run (a long recording's windows all run on the
// same model), and what a run needs is: the arena keeps what one run had in
// use at once, and the next run takes all of it from there.
TEST(OnnxRuns, ArenaKeepsWhatOneRunHadInUse)
{
    OstrelFfi::Onnx::Arena arena;
    const auto run = [&] {
        auto first = arena.take(1000);
        arena.give(OstrelFfi::Onnx::Floats(2000));
        auto second = arena.take(3000);
        arena.give(std::move(first));
        auto third = arena.take(500);
        arena.give(std::move(second));
        arena.give(std::move(third));
        arena.keepWhatWasTaken();
        arena.trim(std::size_t(256) << 20);
    };
    for (int k = 0; k < 50; ++k)
        run();
    EXPECT_LE(arena.idleBytes(), 4000 * sizeof(float));
    const auto keptBytes = arena.idleBytes();
    auto again = arena.take(3000);
    auto more = arena.take(1000);
    EXPECT_EQ(arena.idleBytes() + (again.capacity() + more.capacity()) * sizeof(float), keptBytes)
        << "a run's storage was not kept for the next";
}

// A long region's windows and a recording's segmentation windows run side
// by side, each run with storage of its own: the embedding and the segments
// must be those of one window after another, to the last bit.
TEST(OnnxRuns, WindowsSideBySideMatchOneAfterAnother)
{
    const auto folder = OstrelTests::modelsFolder();
    std::vector<std::int16_t> samples(16000 * 47);
    std::mt19937 random(9);
    std::normal_distribution<float> unit;
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::clamp(3000.0 * std::sin(0.01 * double(i)) * std::sin(0.0002 * double(i))
                + 300.0 * unit(random), -32768.0, 32767.0));
    const int before = OstrelFfi::Onnx::threadCount();
    OstrelFfi::Onnx::setThreadCount(1);
    OstrelFfi::EmbeddingExtractor extractor(folder + "/embedding.onnx");
    const auto embedding = extractor.compute(samples);
    const auto segments = OstrelFfi::segment(samples, 16000, folder + "/segmentation.onnx");
    for (const int threads : {3, 5}) {
        OstrelFfi::Onnx::setThreadCount(threads);
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(extractor.compute(samples), embedding) << "run " << run << " on " << threads << " threads";
            EXPECT_EQ(OstrelFfi::segment(samples, 16000, folder + "/segmentation.onnx"), segments)
                << "run " << run << " on " << threads << " threads";
        }
    }
    OstrelFfi::Onnx::setThreadCount(before);
}

// A batch of pieces of different lengths (one over ten seconds, one without
// samples, which has no features): each piece's entry is bit-equal to its
// embedding computed alone, on one thread and side by side; the empty one
// fails alone.
TEST(OnnxRuns, PiecesMeasuredTogetherMatchEachAlone)
{
    const auto folder = OstrelTests::modelsFolder();
    std::mt19937 random(11);
    std::normal_distribution<float> unit;
    std::vector<std::vector<std::int16_t>> pieces;
    for (const double seconds : { 1.5, 0.4, 23.0, 0.0, 3.0, 0.7 }) {
        std::vector<std::int16_t> samples(std::size_t(16000 * seconds));
        const double pitch = 0.005 * double(pieces.size() + 1);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(std::clamp(3000.0 * std::sin(pitch * double(i)) + 300.0 * unit(random),
                -32768.0, 32767.0));
        pieces.push_back(std::move(samples));
    }
    const int before = OstrelFfi::Onnx::threadCount();
    OstrelFfi::Onnx::setThreadCount(1);
    OstrelFfi::EmbeddingExtractor extractor(folder + "/embedding.onnx");
    std::vector<OstrelFfi::PieceEmbedding> alone;
    for (const auto& piece : pieces) {
        try {
            alone.push_back({ extractor.compute(piece), std::nullopt });
        } catch (const OstrelFfi::Failure& e) {
            alone.push_back({ {}, std::string(e.what()) });
        }
    }
    ASSERT_TRUE(alone[3].failure);
    for (std::size_t k = 0; k < pieces.size(); ++k)
        EXPECT_EQ(alone[k].failure.has_value(), k == 3) << "piece " << k;
    for (const int threads : { 1, 3, 8 }) {
        OstrelFfi::Onnx::setThreadCount(threads);
        EXPECT_EQ(extractor.computeEach(pieces), alone) << threads << " threads";
    }
    EXPECT_TRUE(extractor.computeEach({}).empty());
    OstrelFfi::Onnx::setThreadCount(before);
}

} // namespace
