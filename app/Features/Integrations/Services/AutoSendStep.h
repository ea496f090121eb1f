#pragma once

#include "Models/Transcriber/AfterRunStep.h"

namespace Integrations {

// The step that sends a finished job to every configured integration when
// the user asked for it, once its title and summary have been made or have
// failed, so that what goes out carries the title the job ends with.
AfterRunStep autoSendStep();

} // namespace Integrations
