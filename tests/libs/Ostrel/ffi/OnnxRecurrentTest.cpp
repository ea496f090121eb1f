#include "Fixtures.h"
#include "Model.h"
#include "Run.h"

#include <onnx/onnx_pb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace OstrelFfi::Onnx;

// The recurrent layer against a plain step-by-step LSTM in double precision,
// over the shapes where a faster form goes wrong first: one and two steps,
// odd lengths, state sizes that leave partial vectors, several sequences at
// once, given and omitted initial states and bias, and thread counts that
// split the directions unevenly.

namespace {

struct RecurrentCase {
    std::string direction;
    std::int64_t steps, batch, inputSize, hidden;
    bool bias, initialStates;
};

std::ostream& operator<<(std::ostream& out, const RecurrentCase& c)
{
    return out << c.direction << " T=" << c.steps << " N=" << c.batch << " I=" << c.inputSize << " H=" << c.hidden
               << (c.bias ? " bias" : "") << (c.initialStates ? " states" : "");
}

Value randomValue(std::vector<std::int64_t> shape, unsigned seed)
{
    auto v = Value::floats(std::move(shape));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (auto& x : v.f)
        x = value(random);
    return v;
}

// One LSTM node whose every input is an input of the graph; an empty name
// leaves an optional input out, as exporters write it.
std::string lstmModel(const RecurrentCase& c)
{
    onnx::ModelProto model;
    auto* graph = OstrelTests::startModel(model, 14);
    auto* node = graph->add_node();
    node->set_op_type("LSTM");
    const std::vector<std::string> inputs { "X", "W", "R", c.bias ? "B" : "", "", c.initialStates ? "H0" : "",
        c.initialStates ? "C0" : "" };
    for (const auto& name : inputs)
        node->add_input(name);
    for (const auto* name : { "Y", "Yh", "Yc" })
        node->add_output(name);
    auto* hidden = node->add_attribute();
    hidden->set_name("hidden_size");
    hidden->set_type(onnx::AttributeProto::INT);
    hidden->set_i(c.hidden);
    auto* direction = node->add_attribute();
    direction->set_name("direction");
    direction->set_type(onnx::AttributeProto::STRING);
    direction->set_s(c.direction);
    // Sizes left open, as the exports declare them.
    const auto declare = [](onnx::ValueInfoProto* info, const std::string& name, int rank) {
        info->set_name(name);
        auto* type = info->mutable_type()->mutable_tensor_type();
        type->set_elem_type(onnx::TensorProto::FLOAT);
        for (int k = 0; k < rank; ++k)
            type->mutable_shape()->add_dim()->set_dim_param(name + std::to_string(k));
    };
    for (const auto& name : inputs)
        if (!name.empty())
            declare(graph->add_input(), name, name == "B" ? 2 : 3);
    declare(graph->add_output(), "Y", 4);
    declare(graph->add_output(), "Yh", 3);
    declare(graph->add_output(), "Yc", 3);
    return model.SerializeAsString();
}

double sigmoid(double v)
{
    return 1.0 / (1.0 + std::exp(-v));
}

// Y (steps x directions x batch x hidden), then the last hidden and cell
// states (directions x batch x hidden), one gate sum at a time.
std::vector<std::vector<double>> referenceLstm(const RecurrentCase& c, const Value& x, const Value& w, const Value& r,
    const Value* b, const Value* h0, const Value* c0)
{
    const auto dirs = c.direction == "bidirectional" ? 2 : 1;
    const auto hid = c.hidden, in = c.inputSize, n = c.batch, t = c.steps;
    std::vector<double> y(static_cast<std::size_t>(t * dirs * n * hid)), yh(static_cast<std::size_t>(dirs * n * hid));
    std::vector<double> yc(yh.size());
    for (std::int64_t d = 0; d < dirs; ++d)
        for (std::int64_t s = 0; s < n; ++s) {
            std::vector<double> h(static_cast<std::size_t>(hid)), cell(static_cast<std::size_t>(hid));
            for (std::int64_t k = 0; k < hid; ++k) {
                h[std::size_t(k)] = h0 ? h0->f[std::size_t((d * n + s) * hid + k)] : 0.0;
                cell[std::size_t(k)] = c0 ? c0->f[std::size_t((d * n + s) * hid + k)] : 0.0;
            }
            const bool reverse = c.direction == "reverse" || d == 1;
            for (std::int64_t step = 0; step < t; ++step) {
                const auto time = reverse ? t - 1 - step : step;
                std::vector<double> gate(static_cast<std::size_t>(4 * hid));
                for (std::int64_t g = 0; g < 4 * hid; ++g) {
                    double sum = b ? double(b->f[std::size_t(d * 8 * hid + g)]) + b->f[std::size_t(d * 8 * hid + 4 * hid + g)]
                                   : 0.0;
                    for (std::int64_t k = 0; k < in; ++k)
                        sum += double(w.f[std::size_t((d * 4 * hid + g) * in + k)]) * x.f[std::size_t((time * n + s) * in + k)];
                    for (std::int64_t k = 0; k < hid; ++k)
                        sum += double(r.f[std::size_t((d * 4 * hid + g) * hid + k)]) * h[std::size_t(k)];
                    gate[std::size_t(g)] = sum;
                }
                for (std::int64_t k = 0; k < hid; ++k) {
                    const auto i = sigmoid(gate[std::size_t(k)]), o = sigmoid(gate[std::size_t(hid + k)]);
                    const auto f = sigmoid(gate[std::size_t(2 * hid + k)]);
                    const auto candidate = std::tanh(gate[std::size_t(3 * hid + k)]);
                    cell[std::size_t(k)] = f * cell[std::size_t(k)] + i * candidate;
                    h[std::size_t(k)] = o * std::tanh(cell[std::size_t(k)]);
                    y[std::size_t(((time * dirs + d) * n + s) * hid + k)] = h[std::size_t(k)];
                }
            }
            for (std::int64_t k = 0; k < hid; ++k) {
                yh[std::size_t((d * n + s) * hid + k)] = h[std::size_t(k)];
                yc[std::size_t((d * n + s) * hid + k)] = cell[std::size_t(k)];
            }
        }
    return { y, yh, yc };
}

class RecurrentLayer : public ::testing::TestWithParam<RecurrentCase> { };

TEST_P(RecurrentLayer, MatchesAPlainStepByStepLstm)
{
    const auto& c = GetParam();
    const std::int64_t dirs = c.direction == "bidirectional" ? 2 : 1;
    auto model = Model::fromBytes(lstmModel(c), ".");
    const auto x = randomValue({ c.steps, c.batch, c.inputSize }, 1);
    const auto w = randomValue({ dirs, 4 * c.hidden, c.inputSize }, 2);
    const auto r = randomValue({ dirs, 4 * c.hidden, c.hidden }, 3);
    const auto b = randomValue({ dirs, 8 * c.hidden }, 4);
    const auto h0 = randomValue({ dirs, c.batch, c.hidden }, 5);
    const auto c0 = randomValue({ dirs, c.batch, c.hidden }, 6);
    const auto expected = referenceLstm(
        c, x, w, r, c.bias ? &b : nullptr, c.initialStates ? &h0 : nullptr, c.initialStates ? &c0 : nullptr);
    const int before = threadCount();
    for (const int threads : { 1, 3, 8 }) {
        setThreadCount(threads);
        std::vector<std::pair<std::string, Value>> inputs { { "X", x }, { "W", w }, { "R", r } };
        if (c.bias)
            inputs.emplace_back("B", b);
        if (c.initialStates) {
            inputs.emplace_back("H0", h0);
            inputs.emplace_back("C0", c0);
        }
        const auto outputs = model->runValues(inputs);
        ASSERT_EQ(outputs.size(), 3u);
        const std::vector<std::vector<std::int64_t>> shapes { { c.steps, dirs, c.batch, c.hidden },
            { dirs, c.batch, c.hidden }, { dirs, c.batch, c.hidden } };
        for (std::size_t o = 0; o < 3; ++o) {
            ASSERT_EQ(outputs[o].shape, shapes[o]) << "output " << o << " on " << threads << " threads";
            for (std::size_t k = 0; k < expected[o].size(); ++k)
                ASSERT_NEAR(outputs[o].f[k], expected[o][k], 1e-5 * std::max(1.0, std::fabs(expected[o][k])))
                    << "output " << o << " element " << k << " on " << threads << " threads";
        }
    }
    setThreadCount(before);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RecurrentLayer,
    ::testing::Values(RecurrentCase { "forward", 1, 1, 3, 5, true, false },
        RecurrentCase { "forward", 2, 1, 7, 19, false, true },
        RecurrentCase { "forward", 9, 3, 4, 17, true, true },
        RecurrentCase { "reverse", 1, 1, 5, 16, true, true },
        RecurrentCase { "reverse", 7, 1, 6, 33, true, false },
        RecurrentCase { "reverse", 2, 2, 3, 1, false, false },
        RecurrentCase { "bidirectional", 1, 1, 4, 7, false, true },
        RecurrentCase { "bidirectional", 2, 1, 9, 23, true, true },
        RecurrentCase { "bidirectional", 13, 1, 60, 128, true, false },
        RecurrentCase { "bidirectional", 5, 2, 8, 21, true, true }));

} // namespace
