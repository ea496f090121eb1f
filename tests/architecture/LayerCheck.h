#pragma once

#include "LayerTable.h"
#include "SourceTree.h"

#include <string>
#include <vector>

namespace Architecture {

// Every way the tree breaks the table, one line each, naming what to change:
// a source that no layer holds, an include that runs up to a higher layer,
// and a circle of includes between folders that must form none.
std::vector<std::string> violations(const LayerTable& table, const SourceTree& tree);

} // namespace Architecture
