#pragma once

// Fixtures made by make_speaker_models.py, generated once per build folder
// (the script's outputs are kept beside the test executable and remade when
// the script changes).

#include "Value.h"
#include "ostrel_ffi/OnnxRunner.h"

#include <string>

namespace onnx {
class GraphProto;
class ModelProto;
}

namespace OstrelTests {

// Runs the script with `arguments` into `folder` under the fixture folder,
// unless an earlier run of the same script left it complete. Returns the
// folder's path; fails the test when the script fails.
std::string scriptFixture(
    const std::string& folder, const std::string& arguments, const char* script = OSTREL_MODEL_SCRIPT);

// The folder of the replicas of both model families.
inline std::string modelsFolder()
{
    return scriptFixture("models", "models {out}");
}

// Reads a tensor written by the script.
OstrelFfi::Onnx::Value readValue(const std::string& path);
OstrelFfi::Tensor readTensor(const std::string& path);

// Makes `model` one of the default domain at `opset` and returns its graph,
// for models a test writes node by node.
onnx::GraphProto* startModel(onnx::ModelProto& model, int opset);

// Runs a program and returns its exit status.
int runProgram(const std::string& commandLine);

} // namespace OstrelTests
