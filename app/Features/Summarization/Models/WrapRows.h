#pragma once

#include "Utilities/Extensions/WrapRows.h"

namespace Summarization {

namespace WrapRows = ::WrapRows;

} // namespace Summarization
