#pragma once

#include "Models/Transcriber/AfterRunStep.h"

namespace TitleGeneration {

// The step that names a finished job from its transcript, when the user
// asked for titles; never a job made from a web address, which keeps the
// name it was downloaded with.
AfterRunStep autoTitleStep();

} // namespace TitleGeneration
