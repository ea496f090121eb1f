#pragma once

#include "Sonari/VoiceLanguage.h"

#include <QString>

namespace Store {

// The speech model and its language, as callers hand them to a new job.
// `variant` is the model's catalogue id ("large-v3-turbo-ggml").
struct InputVoiceModel {
    QString variant;
    Sonari::VoiceLanguage lang = Sonari::VoiceLanguage::auto_;

    friend bool operator==(const InputVoiceModel&, const InputVoiceModel&) = default;
};

} // namespace Store
