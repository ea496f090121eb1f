#pragma once

#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceModel.h"

class KeyStore;

namespace ServiceKeys {

// `config` with the key of the model's service added as an `ApiKey` option,
// when the store holds a non-empty key for it; with an `ApiKeyUnreadable`
// option carrying the store's message when the store cannot be read, so the
// engine reports that rather than a missing key; unchanged otherwise.
Sonari::VoiceEngines::Config withApiKey(
    Sonari::VoiceEngines::Config config, const Sonari::VoiceModel& model, const KeyStore& keys);

} // namespace ServiceKeys
