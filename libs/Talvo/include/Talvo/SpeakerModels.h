#pragma once

#include "Talvo/SpeakerModel.h"

#include <optional>
#include <vector>

namespace Talvo {

// The catalogue of speaker models: the three Sortformer variants, then the
// entries the application installs.
class SpeakerModels {
public:
    SpeakerModels() = delete;

    // Built anew at every call.
    static std::vector<AnySpeakerModel> all();
    // Only the entries that can run on this system.
    static std::vector<AnySpeakerModel> available();
    // The first entry that can run here; none where none can.
    static std::optional<AnySpeakerModel> defaultModel();
    // Adds an entry after the built-in ones (one per id; a later one replaces it).
    static void install(AnySpeakerModel model);
};

} // namespace Talvo
