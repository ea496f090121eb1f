#pragma once

#include "Models/Settings/Dictation/ActivationMode.h"
#include "Services/TestProcessing/TextProcessor.h"

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceLanguage.h"

#include <memory>
#include <optional>

namespace Dictation {

namespace Models {
class HistoryStore;
}

// What one dictation needs, taken from the settings when the service starts.
// The clean-up model, prompt, dictionary and microphone are not in it: they
// are read at each use, so changing them restarts nothing.
struct DictationConfig {
    bool isEnabled = true;
    ActivationMode activationMode = ActivationMode::push;
    bool shouldPauseMusic = false;
    bool shouldCopyToClipboard = false;
    // The ignore list and find-and-replace rules of the settings.
    std::shared_ptr<const TextProcessing::TextProcessor> processor;
    // The active speech model.
    std::optional<Sonari::AnyVoiceModel> model;
    Sonari::VoiceLanguage language = Sonari::VoiceLanguage::auto_;
    // Where finished dictations are kept; main thread.
    Models::HistoryStore* history = nullptr;
};

} // namespace Dictation
