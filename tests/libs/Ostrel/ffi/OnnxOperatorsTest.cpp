#include "Fixtures.h"
#include "Model.h"

#include <onnx/onnx_pb.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <filesystem>

using namespace OstrelFfi::Onnx;

namespace {

std::vector<std::string> operatorCases()
{
    const auto folder = OstrelTests::scriptFixture("operators", "operators {out}");
    std::ifstream list(folder + "/cases.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

class OperatorKernel : public ::testing::TestWithParam<std::string> { };

// Each kernel of the operator table on small random tensors (broadcasting,
// negative axes, empty and edge shapes) against NumPy or PyTorch, on one
// thread and on thread counts that divide the work unevenly.
TEST_P(OperatorKernel, MatchesTheReference)
{
    const auto folder = OstrelTests::scriptFixture("operators", "operators {out}") + "/" + GetParam();
    auto model = Model::load(folder + "/model.onnx");
    const int before = threadCount();
    for (const int threads : { 1, 3, 8 }) {
        setThreadCount(threads);
        std::vector<std::pair<std::string, Value>> inputs;
        for (int i = 0; std::filesystem::exists(folder + "/in" + std::to_string(i) + ".pb"); ++i)
            inputs.emplace_back(
                "x" + std::to_string(i), OstrelTests::readValue(folder + "/in" + std::to_string(i) + ".pb"));
        const auto outputs = model->runValues(inputs);
        for (std::size_t o = 0; o < outputs.size(); ++o) {
            const auto expected = OstrelTests::readValue(folder + "/out" + std::to_string(o) + ".pb");
            const auto& actual = outputs[o];
            ASSERT_EQ(actual.shape, expected.shape) << "output " << o << " on " << threads << " threads";
            ASSERT_EQ(actual.type, expected.type) << "output " << o << " on " << threads << " threads";
            if (expected.isFloat()) {
                for (std::size_t k = 0; k < expected.f.size(); ++k)
                    ASSERT_NEAR(actual.f[k], expected.f[k], 1e-5f * std::max(1.0f, std::fabs(expected.f[k])))
                        << "output " << o << " element " << k << " on " << threads << " threads";
            } else {
                EXPECT_EQ(actual.i, expected.i) << "output " << o << " on " << threads << " threads";
                EXPECT_EQ(actual.q, expected.q) << "output " << o << " on " << threads << " threads";
            }
        }
    }
    setThreadCount(before);
}

INSTANTIATE_TEST_SUITE_P(Table, OperatorKernel, ::testing::ValuesIn(operatorCases()),
    [](const auto& info) {
        auto name = info.param;
        for (auto& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// A one-node model of `op`, written with the format's own classes.
std::string oneNodeModel(const std::string& op, int opset, const std::string& attribute = {})
{
    onnx::ModelProto model;
    auto* graph = OstrelTests::startModel(model, opset);
    auto* node = graph->add_node();
    node->set_op_type(op);
    node->add_input("x");
    node->add_output("y");
    if (!attribute.empty()) {
        auto* a = node->add_attribute();
        a->set_name(attribute);
        a->set_type(onnx::AttributeProto::INT);
        a->set_i(1);
    }
    for (auto* info : { graph->add_input(), graph->add_output() }) {
        info->set_name(info == &graph->input(0) ? "x" : "y");
        auto* type = info->mutable_type()->mutable_tensor_type();
        type->set_elem_type(onnx::TensorProto::FLOAT);
        type->mutable_shape()->add_dim()->set_dim_value(3);
    }
    return model.SerializeAsString();
}

// The load's error; what our inference does not run is marked
// "unsupported: ", as its own error type lets a caller turn to another model.
std::string loadFailure(const std::string& bytes, const std::string& folder = ".")
{
    try {
        Model::fromBytes(bytes, folder);
    } catch (const OstrelFfi::UnsupportedModelError& e) {
        return std::string("unsupported: ") + e.what();
    } catch (const OnnxError& e) {
        return e.what();
    }
    return "(loaded)";
}

TEST(OnnxModelLoading, RefusesWhatTheTableDoesNotHold)
{
    EXPECT_EQ(loadFailure(oneNodeModel("Softplus", 14)), "unsupported: Unsupported ONNX operator: Softplus (opset 14)");
    EXPECT_EQ(loadFailure(oneNodeModel("NonMaxSuppression", 14)),
        "unsupported: Unsupported ONNX operator: NonMaxSuppression (opset 14)");
    EXPECT_EQ(loadFailure(oneNodeModel("Relu", 14, "alpha")),
        "unsupported: Unsupported attribute of ONNX operator Relu (opset 14): alpha");
    // A value of a known attribute the kernel does not implement.
    EXPECT_EQ(loadFailure(oneNodeModel("BatchNormalization", 14, "training_mode")),
        "unsupported: Unsupported attribute value of ONNX operator BatchNormalization: training_mode = 1");
    // Clip took its bounds as attributes before opset 11.
    EXPECT_EQ(loadFailure(oneNodeModel("Clip", 6)), "unsupported: Unsupported ONNX operator: Clip (opset 6)");
    EXPECT_EQ(loadFailure(oneNodeModel("Relu", 14)), "(loaded)");
}

// Loading a file names the file and the operator it cannot run.
TEST(OnnxModelLoading, AnUnknownOperatorIsNamedWithTheFile)
{
    QTemporaryDir dir;
    const auto path = dir.path().toStdString() + "/speaker model.onnx";
    std::ofstream(path, std::ios::binary) << oneNodeModel("Softplus", 14);
    try {
        Model::load(path);
        FAIL() << "loaded";
    } catch (const OstrelFfi::UnsupportedModelError& e) {
        EXPECT_EQ(std::string(e.what()), "Load model from " + path + " failed: Unsupported ONNX operator: Softplus (opset 14)");
    }
}

TEST(OnnxModelLoading, RefusesFilesThatAreNotModels)
{
    EXPECT_NE(loadFailure("not a protobuf at all \x01\x02\x03").find("not an ONNX model"), std::string::npos);
    try {
        Model::load("/nonexistent/model.onnx");
        FAIL();
    } catch (const OnnxError& e) {
        EXPECT_STREQ(e.what(), "Load model from /nonexistent/model.onnx failed: File doesn't exist");
    }
}

// External initializer data is read from beside the model, every size checked
// against the bytes present, and never from outside the model's folder.
TEST(OnnxModelLoading, ExternalDataIsCheckedAgainstTheFile)
{
    QTemporaryDir dir;
    const auto folder = dir.path().toStdString();
    auto modelWith = [&](const std::string& location, int length) {
        onnx::ModelProto model;
        model.ParseFromString(oneNodeModel("Add", 14));
        auto* node = model.mutable_graph()->mutable_node(0);
        node->add_input("w");
        auto* w = model.mutable_graph()->add_initializer();
        w->set_name("w");
        w->set_data_type(onnx::TensorProto::FLOAT);
        w->add_dims(3);
        w->set_data_location(onnx::TensorProto::EXTERNAL);
        auto* entry = w->add_external_data();
        entry->set_key("location");
        entry->set_value(location);
        auto* len = w->add_external_data();
        len->set_key("length");
        len->set_value(std::to_string(length));
        return model.SerializeAsString();
    };
    const float weights[3] = { 1.0f, 2.0f, 3.0f };
    std::ofstream(folder + "/weights.bin", std::ios::binary).write(reinterpret_cast<const char*>(weights), 12);

    auto model = Model::fromBytes(modelWith("weights.bin", 12), folder);
    const auto y = model->run({ { "x", OstrelFfi::Tensor { { 3 }, { 1, 1, 1 } } } });
    EXPECT_EQ(y.at(0).second.data, (std::vector<float> { 2, 3, 4 }));

    EXPECT_NE(loadFailure(modelWith("weights.bin", 16), folder).find("16 bytes, 12 expected"), std::string::npos);
    std::ofstream(folder + "/short.bin", std::ios::binary).write(reinterpret_cast<const char*>(weights), 8);
    EXPECT_NE(loadFailure(modelWith("short.bin", 12), folder).find("beyond the end"), std::string::npos);
    EXPECT_NE(loadFailure(modelWith("../weights.bin", 12), folder).find("leaves the model's folder"), std::string::npos);
    EXPECT_NE(loadFailure(modelWith("/etc/passwd", 12), folder).find("not a relative path"), std::string::npos);
}

TEST(OnnxModelRunning, InputsAreCheckedAgainstTheGraph)
{
    auto model = Model::fromBytes(oneNodeModel("Relu", 14), ".");
    EXPECT_EQ(model->inputNames(), std::vector<std::string> { "x" });
    EXPECT_THROW(model->run({}), OnnxError);
    EXPECT_THROW(model->run({ { "x", OstrelFfi::Tensor { { 4 }, { 1, 2, 3, 4 } } } }), OnnxError);
    EXPECT_THROW(model->run({ { "x", OstrelFfi::Tensor { { 3, 1 }, { 1, 2, 3 } } } }), OnnxError);
    const auto y = model->run({ { "x", OstrelFfi::Tensor { { 3 }, { -1, 0, 2 } } } });
    EXPECT_EQ(y.at(0).second.data, (std::vector<float> { 0, 0, 2 }));
}


// A Relu is merged into the BatchNormalization (or Conv) before it only when
// nothing else reads that node's result: here the result is also added to
// the Relu's output, or is itself an output of the graph.
// The dequantization's Mul merges into the integer product before it, also
// when the scale is computed after the product as the quantized exports
// order it, and stays apart where the unscaled result is read too.
TEST(OnnxModelRunning, ADequantizingMulMergesIntoItsProductOnlyWhenNothingElseReadsTheProduct)
{
    const std::vector<float> x { -1.0f, 0.5f, 2.0f, 0.25f, -0.75f, 1.5f };
    const std::vector<std::int8_t> w { 3, -2, 1, 5, -4, 2 };
    const float weightScale = 0.125f;
    auto graphWith = [&](bool unscaledRead) {
        onnx::ModelProto model;
        auto* graph = OstrelTests::startModel(model, 17);
        const auto node = [&](const char* op, std::vector<std::string> inputs, std::vector<std::string> outputs) {
            auto* n = graph->add_node();
            n->set_op_type(op);
            for (const auto& name : inputs)
                n->add_input(name);
            for (const auto& name : outputs)
                n->add_output(name);
            return n;
        };
        node("DynamicQuantizeLinear", { "x" }, { "xq", "xs", "xz" });
        node("MatMulInteger", { "xq", "w", "xz" }, { "sums" });
        auto* cast = node("Cast", { "sums" }, { "unscaled" });
        auto* to = cast->add_attribute();
        to->set_name("to");
        to->set_type(onnx::AttributeProto::INT);
        to->set_i(onnx::TensorProto::FLOAT);
        node("Mul", { "xs", "ws" }, { "scale" });
        node("Mul", { "unscaled", "scale" }, { "y" });
        auto* weights = graph->add_initializer();
        weights->set_name("w");
        weights->set_data_type(onnx::TensorProto::INT8);
        weights->add_dims(3);
        weights->add_dims(2);
        weights->set_raw_data(std::string(reinterpret_cast<const char*>(w.data()), w.size()));
        auto* ws = graph->add_initializer();
        ws->set_name("ws");
        ws->set_data_type(onnx::TensorProto::FLOAT);
        ws->add_float_data(weightScale);
        auto* input = graph->add_input();
        input->set_name("x");
        input->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
        for (int d : { 2, 3 })
            input->mutable_type()->mutable_tensor_type()->mutable_shape()->add_dim()->set_dim_value(d);
        for (const char* name : { "y", "unscaled" }) {
            if (std::string(name) == "unscaled" && !unscaledRead)
                continue;
            auto* info = graph->add_output();
            info->set_name(name);
            info->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
        }
        return Model::fromBytes(model.SerializeAsString(), ".");
    };
    // The quantized activations as the operator defines them.
    const float low = -1.0f, high = 2.0f, scale = (high - low) / 255.0f;
    const float zero = std::nearbyint(-low / scale);
    std::vector<float> unscaled(4), expected(4);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            float sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += (std::clamp(std::nearbyint(x[std::size_t(i * 3 + k)] / scale) + zero, 0.0f, 255.0f) - zero)
                    * float(w[std::size_t(k * 2 + j)]);
            unscaled[std::size_t(i * 2 + j)] = sum;
            expected[std::size_t(i * 2 + j)] = sum * (scale * weightScale);
        }
    const OstrelFfi::Tensor input { { 2, 3 }, x };
    for (const bool unscaledRead : { false, true }) {
        const auto outputs = graphWith(unscaledRead)->run({ { "x", input } });
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_FLOAT_EQ(outputs.at(0).second.data[k], expected[k]) << "element " << k;
        if (unscaledRead)
            EXPECT_EQ(outputs.at(1).second.data, unscaled);
    }
}

TEST(OnnxModelRunning, AReluMergesIntoItsSourceOnlyWhenNothingElseReadsIt)
{
    enum class Reader { None, Add, GraphOutput };
    auto graphWith = [](Reader reader) {
        onnx::ModelProto model;
        auto* graph = OstrelTests::startModel(model, 14);
        auto* norm = graph->add_node();
        norm->set_op_type("BatchNormalization");
        for (const char* name : { "x", "scale", "bias", "mean", "var" })
            norm->add_input(name);
        norm->add_output("b");
        for (const auto& [name, value] : { std::pair { "scale", 2.0f }, { "bias", -1.0f }, { "mean", 0.0f }, { "var", 1.0f } }) {
            auto* t = graph->add_initializer();
            t->set_name(name);
            t->set_data_type(onnx::TensorProto::FLOAT);
            t->add_dims(1);
            t->add_float_data(value);
        }
        auto* relu = graph->add_node();
        relu->set_op_type("Relu");
        relu->add_input("b");
        relu->add_output(reader == Reader::Add ? "r" : "y");
        if (reader == Reader::Add) {
            auto* add = graph->add_node();
            add->set_op_type("Add");
            add->add_input("b");
            add->add_input("r");
            add->add_output("y");
        }
        std::vector<std::string> outputs { "y" };
        if (reader == Reader::GraphOutput)
            outputs.push_back("b");
        for (const auto& name : std::vector<std::string> { "x" }) {
            auto* info = graph->add_input();
            info->set_name(name);
            auto* type = info->mutable_type()->mutable_tensor_type();
            type->set_elem_type(onnx::TensorProto::FLOAT);
            for (int d : { 1, 1, 4 })
                type->mutable_shape()->add_dim()->set_dim_value(d);
        }
        for (const auto& name : outputs) {
            auto* info = graph->add_output();
            info->set_name(name);
            info->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
        }
        return Model::fromBytes(model.SerializeAsString(), ".");
    };
    const OstrelFfi::Tensor x { { 1, 1, 4 }, { -1.0f, 0.0f, 1.0f, 2.0f } };
    // b = 2x - 1 (up to epsilon): -3, -1, 1, 3.
    auto expectNear = [](const std::vector<float>& actual, const std::vector<float>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR(actual[k], expected[k], 1e-4f) << "element " << k;
    };
    expectNear(graphWith(Reader::None)->run({ { "x", x } }).at(0).second.data, { 0, 0, 1, 3 });
    expectNear(graphWith(Reader::Add)->run({ { "x", x } }).at(0).second.data, { -3, -1, 2, 6 });
    const auto both = graphWith(Reader::GraphOutput)->run({ { "x", x } });
    expectNear(both.at(0).second.data, { 0, 0, 1, 3 });
    expectNear(both.at(1).second.data, { -3, -1, 1, 3 });
}

// A BatchNormalization (with or without its Relu) before a pointwise Conv
// gives what the two nodes give one after the other, whether it is merged
// into the Conv (which alone reads it) or not: its result read twice, or
// padded, whose zeros the normalization never saw.
TEST(OnnxModelRunning, ANormalizationMergesIntoThePointwiseConvAfterIt)
{
    constexpr int channels = 2, length = 37;
    const std::vector<float> scale { 2.0f, -0.5f }, bias { -1.0f, 0.25f }, mean { 0.5f, -1.0f }, var { 1.0f, 4.0f };
    const std::vector<float> weights { 0.5f, -1.0f, 2.0f, 0.75f }; // 2 filters x 2 channels
    struct Case {
        const char* what;
        bool relu;
        bool alsoAdded; // the normalization's result is added to the Conv's
        int pad;
    } cases[] = { { "with its Relu", true, false, 0 }, { "alone", false, false, 0 },
        { "read twice", true, true, 0 }, { "before padding", true, false, 1 } };
    for (const auto& c : cases) {
        onnx::ModelProto model;
        auto* graph = OstrelTests::startModel(model, 14);
        auto constant = [&](const char* name, const std::vector<float>& values, std::vector<int> dims) {
            auto* t = graph->add_initializer();
            t->set_name(name);
            t->set_data_type(onnx::TensorProto::FLOAT);
            for (int d : dims)
                t->add_dims(d);
            for (float v : values)
                t->add_float_data(v);
        };
        constant("scale", scale, { channels });
        constant("bias", bias, { channels });
        constant("mean", mean, { channels });
        constant("var", var, { channels });
        constant("w", weights, { 2, channels, 1 });
        auto* norm = graph->add_node();
        norm->set_op_type("BatchNormalization");
        for (const char* name : { "x", "scale", "bias", "mean", "var" })
            norm->add_input(name);
        norm->add_output("b");
        if (c.relu) {
            auto* relu = graph->add_node();
            relu->set_op_type("Relu");
            relu->add_input("b");
            relu->add_output("r");
        }
        auto* conv = graph->add_node();
        conv->set_op_type("Conv");
        conv->add_input(c.relu ? "r" : "b");
        conv->add_input("w");
        conv->add_output(c.alsoAdded ? "p" : "y");
        auto* pads = conv->add_attribute();
        pads->set_name("pads");
        pads->set_type(onnx::AttributeProto::INTS);
        pads->add_ints(c.pad);
        pads->add_ints(c.pad);
        if (c.alsoAdded) {
            auto* add = graph->add_node();
            add->set_op_type("Add");
            add->add_input("p");
            add->add_input(c.relu ? "r" : "b");
            add->add_output("y");
        }
        auto* input = graph->add_input();
        input->set_name("x");
        input->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
        for (int d : { 1, channels, length })
            input->mutable_type()->mutable_tensor_type()->mutable_shape()->add_dim()->set_dim_value(d);
        auto* output = graph->add_output();
        output->set_name("y");
        output->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
        const auto loaded = Model::fromBytes(model.SerializeAsString(), ".");

        OstrelFfi::Tensor x { { 1, channels, length }, {} };
        for (int k = 0; k < channels * length; ++k)
            x.data.push_back(float((k * 7) % 11) - 5.0f);
        // The normalized input, then the product over it with its padding.
        std::vector<double> normalized(std::size_t(channels * length));
        for (int ch = 0; ch < channels; ++ch)
            for (int t = 0; t < length; ++t) {
                const double factor = scale[std::size_t(ch)] / std::sqrt(double(var[std::size_t(ch)]) + 1e-5);
                const double v = (x.data[std::size_t(ch * length + t)] - mean[std::size_t(ch)]) * factor + bias[std::size_t(ch)];
                normalized[std::size_t(ch * length + t)] = c.relu ? std::max(v, 0.0) : v;
            }
        const int outLength = length + 2 * c.pad;
        const auto y = loaded->run({ { "x", x } }).at(0).second;
        ASSERT_EQ(y.data.size(), std::size_t(2 * outLength)) << c.what;
        for (int f = 0; f < 2; ++f)
            for (int t = 0; t < outLength; ++t) {
                const int from = t - c.pad;
                double expected = 0;
                for (int ch = 0; ch < channels && from >= 0 && from < length; ++ch)
                    expected += weights[std::size_t(f * channels + ch)] * normalized[std::size_t(ch * length + from)];
                if (c.alsoAdded)
                    expected += normalized[std::size_t(f * length + t)];
                EXPECT_NEAR(y.data[std::size_t(f * outLength + t)], expected, 1e-4) << c.what << ", filter " << f << ", position " << t;
            }
    }
}

} // namespace
