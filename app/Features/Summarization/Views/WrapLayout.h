#pragma once

#include "Views/Components/WrapLayout.h"

namespace Summarization {

// The prompt cloud's chips flow as any wrapped row does.
using WrapLayout = ::Views::WrapLayout;

} // namespace Summarization
