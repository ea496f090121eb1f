#pragma once

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceEngines/Engine.h"

#include "Dorvel/SegmentsBuilder.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Sonari::VoiceEngines {

// An engine that uploads the audio file to a speech service. Before
// anything is sent, a run without a key fails with `Errors::apiKeyMissing`
// and a file above the service's upload limit with
// `Errors::fileSizeTooLarge`. What is sent to each service comes with the
// services' own clients; until then a run that passes the checks fails with
// a message saying the service cannot be reached from this version.
class CloudEngine : public Engine {
public:
    struct Options {
        QString apiKey;
        std::optional<std::int64_t> maxFileSize;
        std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentStrategy;
    };

    // Takes the key and the segmentation strategy.
    class KeyAndStrategy final : public Config::SupportsApiKey, public Config::SupportsSegmentationStrategy {
    public:
        explicit KeyAndStrategy(const Config& config) { config.configure(*this); }
        Options options;
        void configureApiKey(const QString& apiKey) override { options.apiKey = apiKey; }
        void configureSegmentationStrategy(
            const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy) override
        {
            options.segmentStrategy = strategy;
        }
    };
    // Also takes the largest file to upload.
    class KeyStrategyAndMaxFileSize final : public Config::SupportsApiKey,
                                            public Config::SupportsSegmentationStrategy,
                                            public Config::SupportsMaxFileSize {
    public:
        explicit KeyStrategyAndMaxFileSize(const Config& config) { config.configure(*this); }
        Options options;
        void configureApiKey(const QString& apiKey) override { options.apiKey = apiKey; }
        void configureSegmentationStrategy(
            const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy) override
        {
            options.segmentStrategy = strategy;
        }
        void configureMaxFileSize(std::int64_t value) override { options.maxFileSize = value; }
    };
    // Takes the key only.
    class KeyOnly final : public Config::SupportsApiKey {
    public:
        explicit KeyOnly(const Config& config) { config.configure(*this); }
        Options options;
        void configureApiKey(const QString& apiKey) override { options.apiKey = apiKey; }
    };

    CloudEngine(
        AnyVoiceModel model, VoiceLanguage language, QString serviceName, std::int64_t uploadLimit, Options options);

    const AnyVoiceModel& model() const { return m_model; }
    VoiceLanguage language() const { return m_language; }
    const QString& serviceName() const { return m_serviceName; }
    // The largest file this engine uploads, in bytes.
    std::int64_t uploadLimit() const { return m_uploadLimit; }
    const Options& options() const { return m_options; }

    Core::Channel<Event> transcribe(std::vector<float> samples) override;
    Core::Channel<Event> transcribeFile(const QString& audioFile) override;

private:
    AnyVoiceModel m_model;
    VoiceLanguage m_language;
    QString m_serviceName;
    std::int64_t m_uploadLimit;
    Options m_options;
};

class DeepgramAPI final : public CloudEngine {
public:
    static constexpr std::int64_t uploadLimitBytes = 2'147'483'648;
    DeepgramAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config);
};

class ElevenLabsAPI final : public CloudEngine {
public:
    static constexpr std::int64_t uploadLimitBytes = 524'288'000;
    ElevenLabsAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config);
};

class GeminiAPI final : public CloudEngine {
public:
    static constexpr std::int64_t uploadLimitBytes = 2'147'483'648;
    GeminiAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config);
};

class GroqAPI final : public CloudEngine {
public:
    // Unless a `MaxFileSize` option gives another.
    static constexpr std::int64_t uploadLimitBytes = 26'214'400;
    GroqAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config);
};

class OpenAIAPI final : public CloudEngine {
public:
    static constexpr std::int64_t uploadLimitBytes = 26'214'400;
    OpenAIAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config);
};

} // namespace Sonari::VoiceEngines
