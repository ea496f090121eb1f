#include "Fixtures.h"
#include "Model.h"

#include <gtest/gtest.h>

#include <fstream>

// The loops that scripted code exports (Loop over a body graph that reads
// values around it and carries its own from one iteration to the next,
// sequences of tensors, ScatterND), on the join of the streaming speaker
// model's state and chunk exported alone against PyTorch, and on a loop
// written node by node against NumPy.

using namespace OstrelFfi::Onnx;

namespace {

std::string scriptedFixtures()
{
    return OstrelTests::scriptFixture("scripted", "scripted {out}", OSTREL_SORTFORMER_SCRIPT);
}

std::vector<std::string> joinCases()
{
    std::ifstream list(scriptedFixtures() + "/cases.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

void expectNear(const Value& actual, const Value& expected, const std::string& what)
{
    ASSERT_EQ(actual.shape, expected.shape) << what;
    ASSERT_EQ(actual.type, expected.type) << what;
    if (!expected.isFloat()) {
        EXPECT_EQ(actual.i, expected.i) << what;
        return;
    }
    for (std::size_t k = 0; k < expected.f.size(); ++k)
        ASSERT_NEAR(actual.f[k], expected.f[k], 1e-6f) << what << " element " << k;
}

class ScriptedJoin : public ::testing::TestWithParam<std::string> { };

// The cache, the FIFO and the chunk with the lengths of a first step (both
// empty), partly and wholly used, and two rows of different lengths.
TEST_P(ScriptedJoin, MatchesPyTorch)
{
    const auto folder = scriptedFixtures();
    const auto model = Model::load(folder + "/join.onnx");
    const char* names[] = { "a", "a_lengths", "b", "b_lengths", "c", "c_lengths" };
    std::vector<std::pair<std::string, Value>> inputs;
    for (int i = 0; i < 6; ++i)
        inputs.emplace_back(names[i], OstrelTests::readValue(folder + "/" + GetParam() + ".in" + std::to_string(i) + ".pb"));
    // Twice through the same model, so that nothing one run leaves behind
    // changes the next.
    for (int run = 0; run < 2; ++run) {
        const auto outputs = model->runValues(inputs);
        ASSERT_EQ(outputs.size(), 2u);
        for (std::size_t o = 0; o < outputs.size(); ++o)
            expectNear(outputs[o], OstrelTests::readValue(folder + "/" + GetParam() + ".out" + std::to_string(o) + ".pb"),
                "output " + std::to_string(o) + " of run " + std::to_string(run));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptedJoin, ::testing::ValuesIn(joinCases()));

class WrittenLoop : public ::testing::TestWithParam<const char*> { };

// The loop's total carried from one iteration to the next and gathered per
// iteration, until its count or its condition ends it, or with no
// iteration at all.
TEST_P(WrittenLoop, CarriesAndGathersItsValues)
{
    const auto folder = scriptedFixtures();
    const std::string name = GetParam();
    const auto model = Model::load(folder + "/loop.onnx");
    std::vector<std::pair<std::string, Value>> inputs;
    for (const char* input : { "x", "limit", "bound" })
        inputs.emplace_back(input, OstrelTests::readValue(folder + "/" + name + "." + input + ".pb"));
    const auto outputs = model->runValues(inputs);
    ASSERT_EQ(outputs.size(), 2u);
    expectNear(outputs[0], OstrelTests::readValue(folder + "/" + name + ".total.pb"), "total");
    const auto each = OstrelTests::readValue(folder + "/" + name + ".each.pb");
    if (each.count() == 0)
        EXPECT_EQ(outputs[1].count(), 0);
    else
        expectNear(outputs[1], each, "each");
}

// The body gives one of its values as two loop-carried values: each of them
// gets it, neither is left empty by the other.
TEST(WrittenLoopGivingOneValueTwice, CarriesItIntoBoth)
{
    const auto folder = scriptedFixtures();
    const auto model = Model::load(folder + "/twice.onnx");
    std::vector<std::pair<std::string, Value>> inputs;
    inputs.emplace_back("x", OstrelTests::readValue(folder + "/stops_at_its_count.x.pb"));
    inputs.emplace_back("limit", OstrelTests::readValue(folder + "/stops_at_its_count.limit.pb"));
    const auto outputs = model->runValues(inputs);
    ASSERT_EQ(outputs.size(), 2u);
    const auto expected = OstrelTests::readValue(folder + "/twice.total.pb");
    expectNear(outputs[0], expected, "first");
    expectNear(outputs[1], expected, "second");
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenLoop,
    ::testing::Values("stops_at_its_count", "stops_on_its_condition", "runs_no_iteration"));

} // namespace
