/*
 * Turns the stored transcription settings into an ordered list of engine options. The settings are
 * read afresh on each call and nothing is cached, so a later change shows up only in a newly built
 * Config. Stored numbers are doubles, and those that become integers go through one clamping
 * helper first. The key lookup and the grouping of words into segments are separate steps whose
 * results join the same list.
 */
#include "Models/VoiceConfig/VoiceConfig.h"

#include "Models/VoiceConfig/Settings.h"
#include "Models/Settings/Settings.h"

#include <cmath>
#include <limits>

namespace VoiceConfig {

namespace {

using Config = Sonari::VoiceEngines::Config;

// A stored number outside the integer's range (or not a number) is clamped
// to the range, toward zero.
template <typename Int> Int truncated(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    const double low = static_cast<double>(std::numeric_limits<Int>::min());
    // For a 64-bit Int the maximum rounds up to 2^63 as a double, one past the range, so the test
    // below must be >= to keep 2^63 from the cast.
    const double high = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= low)
        return std::numeric_limits<Int>::min();
    if (value >= high)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(std::trunc(value));
}

} // namespace

Config toVoiceConfig(const ::Settings& settings, const Sonari::VoiceModel& model)
{
    const SettingsSections::General& general = *settings.general();
    QList<Config::Option> options;
    const APIKeyProvider keys(settings);
    // The lookup must run before readFailure(), which reports on the latest lookup.
    if (const std::optional<QString> key = keys.apiKey(model))
        options.append(Config::ApiKey{*key});
    else if (const std::optional<QString>& failure = keys.readFailure())
        options.append(Config::ApiKeyUnreadable{*failure});
    if (const QString prompt = general.whisperInitialPrompt(); !prompt.isEmpty())
        options.append(Config::InitialPrompt{prompt});
    if (general.whisperLimitLengthOfSegments())
        options.append(Config::MaxSegmentLength{truncated<std::int64_t>(general.whisperMaxSegmentLength())});
    if (general.whisperWordLevelTimestamps()) {
        // With a length limit also on, the list holds two MaxSegmentLength entries: the stored
        // one, then 1.
        options.append(Config::MaxSegmentLength{1});
        options.append(Config::WordLevelTimestamps{true});
    }
    const QString strategy = general.whisperStrategy();
    options.append(Config::DecodingStrategy{strategy});
    if (strategy == QLatin1StringView("WHISPER_SAMPLING_BEAM_SEARCH"))
        options.append(Config::BeamSize{truncated<std::int32_t>(general.whisperBeamSize())});
    options.append(Config::EntropyThreshold{static_cast<float>(general.whisperEnthropyThreshold())});
    options.append(Config::FlashAttention{general.whisperFlashAttention()});
    options.append(Config::SegmentationStrategy{segmentationStrategy(settings)});
    return Config(std::move(options));
}

std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentationStrategy(
    const ::Settings& settings)
{
    using Dorvel::SegmentsBuilder;
    const SettingsSections::General& general = *settings.general();
    if (!general.unifySegmentsToParagraphs())
        return std::make_shared<SegmentsBuilder::ParagraphStrategyFactory>(3);
    const double sentences = general.sentencesPerSegment();
    // Written as a negation so that NaN also gives single sentences. A stored 1.5 passes and
    // truncates to paragraphs of 1; 2.7 gives 2.
    if (!(sentences > 1))
        return std::make_shared<SegmentsBuilder::SentenceStrategyFactory>();
    return std::make_shared<SegmentsBuilder::ParagraphStrategyFactory>(truncated<std::int64_t>(sentences));
}

std::optional<QString> APIKeyProvider::apiKey(const Sonari::VoiceModel& model) const
{
    const VoiceConfig::Settings::KeyRead read = m_settings.voiceConfig()->readApiKey(model.provider());
    // Overwritten on every call, so a success clears an earlier failure.
    m_readFailure = read.failure;
    if (read.key.isEmpty())
        return std::nullopt;
    return read.key;
}

} // namespace VoiceConfig
