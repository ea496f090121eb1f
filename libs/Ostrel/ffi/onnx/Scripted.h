#pragma once

// The operators that graphs exported from scripted code bring with their
// loops: the lists a loop walks (sequences), the writes into a slice of a
// tensor it makes on each turn (ScatterND), and Loop itself, whose body the
// model runs (see Model), as a kernel alone could not.

#include "Operators.h"

namespace OstrelFfi::Onnx {

std::vector<Operator> scriptedOperators();

} // namespace OstrelFfi::Onnx
