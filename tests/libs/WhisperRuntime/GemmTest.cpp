#include "Gemm.h"
#include "Kernels.h"
#include "TensorType.h"

#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

using namespace WhisperRuntime::Detail;
using WhisperRuntimeTestSupport::WeightType;

namespace {

std::vector<float> uniformMatrix(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (auto& v : values)
        v = uniform(random);
    return values;
}

enum class BKind { Weights, Floats };

struct GemmCase {
    Kernels::InstructionSet set;
    BKind kind;
    WeightType type; // of the weights
    int m, n, k;
    bool accumulate;
    bool transposedA = false;
};

void PrintTo(const GemmCase& c, std::ostream* os)
{
    *os << Kernels::featureNames(c.set) << (c.kind == BKind::Weights ? ", weights of type " : ", floats, type ")
        << int(c.type) << ", " << c.m << "x" << c.n << "x" << c.k << (c.accumulate ? ", accumulating" : "")
        << (c.transposedA ? ", A stored by columns" : "");
}

class WhisperGemm : public ::testing::TestWithParam<GemmCase> { };

// Every version of the blocked product against a product in doubles of the
// same (converted) values. The operands sit inside wider rows (A stored by
// rows or by columns), C has
// guard columns that must keep their values, and the sizes cross the
// kernels' block edges.
TEST_P(WhisperGemm, MatchesTheProductOfTheConvertedValues)
{
    const GemmCase c = GetParam();
    if (!Kernels::supports(c.set))
        GTEST_SKIP() << "this processor lacks " << Kernels::featureNames(c.set);
    const int ldc = c.n + 5;
    const int lda = c.transposedA ? c.m + 3 : c.k + 3;
    const auto a = uniformMatrix(std::size_t(c.transposedA ? c.k : c.m) * lda, 31);
    const auto aAt = [&](int i, int p) {
        return c.transposedA ? a[std::size_t(p) * lda + i] : a[std::size_t(i) * lda + p];
    };
    const float alpha = 0.75f;

    // B and the float values it stands for, as b(j, p): output j, depth p.
    std::vector<float> exact;
    std::vector<std::uint8_t> stored;
    Gemm::Operand operand;
    std::vector<float> floats;
    if (c.kind == BKind::Weights) {
        const auto values = uniformMatrix(std::size_t(c.n) * c.k, 32);
        for (int j = 0; j < c.n; ++j) {
            const auto row = WhisperRuntimeTestSupport::encodeValues(c.type, values.data() + std::size_t(j) * c.k, c.k);
            stored.insert(stored.end(), row.begin(), row.end());
        }
        const auto type = TensorType(int(c.type));
        exact.resize(std::size_t(c.n) * c.k);
        for (int j = 0; j < c.n; ++j)
            dequantizeRowScalar(type, stored.data() + std::size_t(j) * rowBytes(type, c.k),
                exact.data() + std::size_t(j) * c.k, c.k);
        operand = Gemm::weights(stored.data(), type, c.k);
    } else {
        const int ldb = c.n + 7;
        floats = uniformMatrix(std::size_t(c.k) * ldb, 33);
        exact.resize(std::size_t(c.n) * c.k);
        for (int j = 0; j < c.n; ++j)
            for (int p = 0; p < c.k; ++p)
                exact[std::size_t(j) * c.k + p] = floats[std::size_t(p) * ldb + j];
        operand = Gemm::floats(floats.data(), ldb);
    }

    const auto before = uniformMatrix(std::size_t(c.m) * ldc, 34);
    std::vector<float> out = before;
    Gemm::multiplyWith(c.set, c.m, c.n, c.k, alpha, {a.data(), lda, c.transposedA}, operand, out.data(), ldc, c.accumulate);

    for (int i = 0; i < c.m; ++i) {
        for (int j = 0; j < ldc; ++j) {
            const std::size_t at = std::size_t(i) * ldc + j;
            if (j >= c.n) {
                ASSERT_EQ(out[at], before[at]) << "guard column " << j << " of row " << i;
                continue;
            }
            double sum = 0, magnitude = 0;
            for (int p = 0; p < c.k; ++p) {
                const double term = double(aAt(i, p)) * exact[std::size_t(j) * c.k + p];
                sum += term;
                magnitude += std::fabs(term);
            }
            const double expected = alpha * sum + (c.accumulate ? before[at] : 0.0);
            ASSERT_NEAR(out[at], expected, 2e-6 * magnitude + 1e-6) << "row " << i << " column " << j;
        }
    }
}

std::vector<GemmCase> gemmCases()
{
    struct Shape {
        BKind kind;
        WeightType type;
        int m, n, k;
        bool accumulate;
        bool transposedA = false;
    };
    // Rows around the kernels' 4, 6 and 12 and the block of 192; columns
    // around 16 and 32 and the block of 256; depths across the pass of 256;
    // the shapes of the attention's scores and weighted values.
    const std::vector<Shape> shapes{
        {BKind::Weights, WeightType::F32, 1, 1, 1, false},
        {BKind::Weights, WeightType::F32, 13, 33, 7, true},
        {BKind::Weights, WeightType::F16, 25, 47, 65, false},
        {BKind::Weights, WeightType::F16, 200, 70, 300, false},
        {BKind::Weights, WeightType::F16, 12, 300, 40, true},
        {BKind::Weights, WeightType::Q8_0, 37, 40, 320, false},
        {BKind::Weights, WeightType::Q4_1, 19, 17, 544, true},
        {BKind::Weights, WeightType::Q5_0, 6, 64, 64, false},
        {BKind::Floats, WeightType::F32, 64, 64, 256, false},
        {BKind::Floats, WeightType::F32, 61, 24, 270, true},
        {BKind::Floats, WeightType::F32, 5, 3, 9, false},
        {BKind::Weights, WeightType::F32, 250, 70, 64, false},
        {BKind::Floats, WeightType::F32, 70, 64, 250, true, true},
        {BKind::Floats, WeightType::F32, 203, 40, 300, false, true},
        {BKind::Weights, WeightType::F16, 7, 33, 96, false, true},
    };
    std::vector<GemmCase> cases;
    for (const auto set :
        {Kernels::InstructionSet::Portable, Kernels::InstructionSet::Avx2, Kernels::InstructionSet::Avx512})
        for (const Shape& s : shapes)
            cases.push_back({set, s.kind, s.type, s.m, s.n, s.k, s.accumulate, s.transposedA});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, WhisperGemm, ::testing::ValuesIn(gemmCases()));

} // namespace
