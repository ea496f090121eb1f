#include "Fixtures.h"
#include "Model.h"

#include <onnx/onnx_pb.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
