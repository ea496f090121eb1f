#pragma once

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceEngines/Engine.h"

#include "Dorvel/SegmentsBuilder.h"

#include <memory>
#include <mutex>

namespace Sonari::VoiceEngines {

// The on-device recogniser, realised by PocketSphinx with the installed
// US-English model. A run reports progress while it decodes (at most 99),
// then progress 100 and every segment in one event whose progress is 100.
// Words and their times go through a segment builder. Cancelling a run
// stops it at the next second of audio. Runs on one engine take turns.
class AppleTranscription final : public Engine {
public:
    class Configurator final : public Config::SupportsSegmentationStrategy {
    public:
        explicit Configurator(const Config& config) { config.configure(*this); }

        std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentationStrategyFactory;

        void configureSegmentationStrategy(
            const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy) override
        {
            segmentationStrategyFactory = strategy;
        }
    };

    // Throws `Errors::modelUnavailable` when the recogniser's model is not
    // installed or cannot be loaded.
    static std::shared_ptr<AppleTranscription> make(AnyVoiceModel model, VoiceLanguage language, const Config& config);

    ~AppleTranscription() override;

    Core::Channel<Event> transcribe(std::vector<float> samples) override;
    // Reads the file at 16 kHz and sends progress 0 before decoding.
    Core::Channel<Event> transcribeFile(const QString& audioFile) override;

private:
    struct Token { };
    struct Decoder;

public:
    AppleTranscription(Token, AnyVoiceModel model, VoiceLanguage language, const Config& config);

private:
    void run(const std::vector<float>& samples, Core::Channel<Event>& events);
    State state(QList<Dorvel::Segment> segments, int progress) const;

    AnyVoiceModel m_model;
    VoiceLanguage m_language;
    Configurator m_configurator;
    std::unique_ptr<Decoder> m_decoder;
    std::mutex m_runMutex;
};

} // namespace Sonari::VoiceEngines
