#pragma once

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceEngines/Engine.h"

#include "Dorvel/SegmentsBuilder.h"
#include "Dorvel/Token.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace QwenRuntime {
class Model;
}

namespace Sonari::VoiceEngines {

// The Qwen3-ASR engine: cuts the samples into chunks (90 seconds unless an
// option says otherwise), recognises one chunk at a time with our Qwen
// runtime, spreads each recognised span evenly over its words to make timed
// tokens, and feeds them to a segment builder. Each segment the builder
// closes is sent at once with progress 100; a progress event follows every
// chunk. A cancelled run stops before the next chunk (and the runtime stops
// generating at once); the open segment is completed and goes nowhere.
class Qwen final : public Engine {
public:
    class Configurator final : public Config::SupportsChunkDuration, public Config::SupportsSegmentationStrategy {
    public:
        explicit Configurator(const Config& config) { config.configure(*this); }
        // Seconds. A value below one second, which would make chunks of no
        // samples, leaves the default.
        float chunkDuration = defaultChunkDuration;
        std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentStrategy;
        void configureChunkDuration(float value) override
        {
            chunkDuration = value >= 1.0f ? value : defaultChunkDuration;
        }
        void configureSegmentationStrategy(
            const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy) override
        {
            segmentStrategy = strategy;
        }
    };

    static constexpr float defaultChunkDuration = 90.0f;
    static constexpr int maxTokens = 8192;
    // The longest and shortest audio one generation takes, in seconds.
    static constexpr int longestPieceSeconds = 1200;
    static constexpr double shortestPieceSeconds = 1.0;

    // One piece of the input and where it starts in it.
    struct AudioChunk {
        std::span<const float> samples;
        double offsetSeconds = 0;
    };

    // What recognising one chunk gives: the whole text and, when the
    // recognition timed it, spans with the keys "text", "start" and "end"
    // (seconds within the chunk).
    struct Output {
        QString text;
        std::optional<QList<QVariantMap>> segments;
    };

    // Loads the model from its folder. Throws `Errors::modelUnavailable` when
    // the model is not downloaded and `Errors::internalEngineError` when its
    // files cannot be loaded.
    static std::shared_ptr<Qwen> make(AnyVoiceModel model, VoiceLanguage language, const Config& config);

    ~Qwen() override;

    Core::Channel<Event> transcribe(std::vector<float> samples) override;

    const AnyVoiceModel& model() const { return m_model; }
    VoiceLanguage language() const { return m_language; }
    const Configurator& configuration() const { return m_configurator; }

    // "auto" for `auto` and `various`, otherwise the language's English name.
    static QString languageText(VoiceLanguage language);
    // Consecutive chunks of whole seconds of the chunk duration; one chunk
    // of everything (also of nothing) when that is at least the input.
    static QList<AudioChunk> splitIntoChunks(std::span<const float> samples, float chunkDuration);
    static QList<Dorvel::Token> buildTokens(const Output& output, double timeOffset);

private:
    struct Token { };

public:
    Qwen(Token, AnyVoiceModel model, VoiceLanguage language, const Config& config);

private:
    void run(const std::vector<float>& samples, Core::Channel<Event> events);
    Output recognise(std::span<const float> samples, const QString& language, const Core::Channel<Event>& events);
    State state(QList<Dorvel::Segment> segments, int progress) const;

    AnyVoiceModel m_model;
    VoiceLanguage m_language;
    Configurator m_configurator;
    std::unique_ptr<QwenRuntime::Model> m_runtime;
    std::mutex m_runMutex; // one run at a time on the one model
};

} // namespace Sonari::VoiceEngines
