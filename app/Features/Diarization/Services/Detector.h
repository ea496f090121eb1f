#pragma once

#include <memory>
#include <stop_token>

namespace Model {
class TranscribeJob;
}

namespace Speakers {

// Detects the speakers of a transcribed job, moving its status through
// "Detecting speakers..." to its outcome. Until a speaker engine can run
// here it ends failed, saying why. Worker thread.
struct Detector {
    std::shared_ptr<Model::TranscribeJob> job;

    // Throws `Core::Error` when detection cannot run or fails.
    void detect(std::stop_token stop = {}) const;
};

} // namespace Speakers
