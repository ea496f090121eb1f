#pragma once

#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceModel.h"

class KeyStore;

namespace ServiceKeys {

// `config` with the key of the model's service added as an `ApiKey` option,
// when the store holds a non-empty key for it; unchanged otherwise (also when
// the store cannot be reached: the engine then reports the missing key).
Sonari::VoiceEngines::Config withApiKey(
    Sonari::VoiceEngines::Config config, const Sonari::VoiceModel& model, const KeyStore& keys);

} // namespace ServiceKeys
