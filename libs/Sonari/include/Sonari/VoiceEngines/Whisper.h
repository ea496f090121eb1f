#pragma once

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceEngines/Engine.h"

#include "Dorvel/SegmentsBuilder.h"
#include "WhisperRuntime/WhisperRuntime.h"

#include <memory>
#include <mutex>

namespace Sonari::VoiceEngines {

// The whisper engine: turns 16 kHz mono samples into segments with the
// whisper runtime on a GGML model file. The runtime is asked to cut its
// output at every word, with token times; each word becomes a token for a
// segment builder, and each segment the builder closes is sent at once, one
// segment per event with progress 0. Progress events carry the runtime's
// percentage and no segments.
//
// The model is loaded once per engine and one decoding state serves every
// run; each run gets a fresh segment builder. Runs on one engine take turns.
class Whisper final : public Engine {
public:
    // Appended to every initial prompt.
    static inline const QString promptSuffix = QStringLiteral(
        ". Use capital letters and punctuation. Do not repeat yourself. Do not describe ambient sounds or noise or "
        "silence, just ommit. Break the text into paragraphs.");

    // The runtime's parameters as the engine's options leave them: first the
    // engine's fixed values, then every option it takes, in list order.
    class Configurator final : public Config::SupportsSegmentationStrategy,
                               public Config::SupportsEntropyThreshold,
                               public Config::SupportsDecodingStrategy,
                               public Config::SupportsFlashAttention,
                               public Config::SupportsSingleSegment,
                               public Config::SupportsInitialPrompt,
                               public Config::SupportsNoTimestamps,
                               public Config::SupportsBeamSize {
    public:
        Configurator(VoiceLanguage language, const Config& config);

        WhisperRuntime::FullParams full;
        WhisperRuntime::ContextParams context;
        // Paragraphs of three sentences unless an option says otherwise.
        std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentStrategy;

        void configureSegmentationStrategy(
            const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy) override;
        void configureEntropyThreshold(float value) override;
        void configureDecodingStrategy(const QString& value) override;
        void configureFlashAttention(bool value) override;
        void configureSingleSegment(bool value) override;
        void configureInitialPrompt(const QString& prompt) override;
        void configureNoTimestamps(bool value) override;
        void configureBeamSize(std::int32_t value) override;
    };

    // Loads the model's file. Throws `Errors::modelUnavailable` when the model
    // is not downloaded and `Errors::internalEngineError` when the file cannot
    // be loaded.
    static std::shared_ptr<Whisper> make(AnyVoiceModel model, VoiceLanguage language, const Config& config);

    ~Whisper() override;

    Core::Channel<Event> transcribe(std::vector<float> samples) override;

    const AnyVoiceModel& model() const { return m_model; }
    VoiceLanguage language() const { return m_lang; }
    const Configurator& configuration() const { return m_configurator; }
    // Of the last run that ended (the windows encoded, among others).
    WhisperRuntime::Timings lastRunTimings() const;
    // Runs that have ended, however they ended.
    int endedRuns() const;

private:
    struct Token { };
    struct Run;

public:
    Whisper(Token, AnyVoiceModel model, VoiceLanguage language, const Config& config);

private:
    void run(const std::vector<float>& samples, Core::Channel<Event> events);
    State state(QList<Dorvel::Segment> segments, int progress) const;

    AnyVoiceModel m_model;
    VoiceLanguage m_lang;
    Configurator m_configurator;
    // Declared in this order so the state is released before its context.
    WhisperRuntime::ContextPtr m_context;
    WhisperRuntime::StatePtr m_state;

    std::mutex m_runMutex; // one run at a time on the one state
    mutable std::mutex m_timingsMutex;
    WhisperRuntime::Timings m_lastTimings;
    int m_endedRuns = 0;
};

} // namespace Sonari::VoiceEngines
