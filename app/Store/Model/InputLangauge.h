#pragma once

#include "Sonari/VoiceLanguage.h"

namespace Store {

// The requested and the detected language, as callers hand them to a new job.
struct InputLangauge {
    Sonari::VoiceLanguage requested = Sonari::VoiceLanguage::auto_;
    Sonari::VoiceLanguage detected = Sonari::VoiceLanguage::auto_;

    friend bool operator==(const InputLangauge&, const InputLangauge&) = default;
};

} // namespace Store
