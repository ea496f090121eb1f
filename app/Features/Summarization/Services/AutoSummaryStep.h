#pragma once

#include "Models/Transcriber/AfterRunStep.h"

namespace Summarization {

// The step that summarizes a finished job; the automatic summary decides
// itself whether the job is one to summarize.
AfterRunStep autoSummaryStep();

} // namespace Summarization
