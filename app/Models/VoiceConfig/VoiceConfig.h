#pragma once

#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceModel.h"

#include "Dorvel/SegmentsBuilder.h"

#include <QString>

#include <memory>
#include <optional>

class Settings;

// The one place that turns the user's transcription settings into options
// for a speech engine. Both functions read the settings at the call and
// change nothing; main thread.
namespace VoiceConfig {

// The engine options for `model`: its service key when one is set (or why
// it could not be read from the key store), the initial prompt, segment
// limits, the decoding strategy (with the beam size for beam search), the
// entropy threshold, flash attention and the segmentation strategy, in that
// order.
Sonari::VoiceEngines::Config toVoiceConfig(const ::Settings& settings, const Sonari::VoiceModel& model);

// How recognised words are grouped into segments: sentences or paragraphs
// of the stored number of sentences, or paragraphs of three sentences when
// paragraphs are off.
std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentationStrategy(
    const ::Settings& settings);

// Finds the service key a cloud model needs. Made for one lookup.
class APIKeyProvider {
public:
    explicit APIKeyProvider(const ::Settings& settings)
        : m_settings(settings)
    {
    }

    // The key of the model's service; nothing for local models and for an
    // empty key. A key is returned as stored.
    std::optional<QString> apiKey(const Sonari::VoiceModel& model) const;
    // After `apiKey` answered nothing: the key store's message when it could
    // not be read, nothing when no key is stored.
    const std::optional<QString>& readFailure() const { return m_readFailure; }

private:
    const ::Settings& m_settings;
    mutable std::optional<QString> m_readFailure;
};

} // namespace VoiceConfig
