#pragma once

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceEngines/Engine.h"

#include "Dorvel/SegmentsBuilder.h"

#include <memory>
#include <mutex>

namespace OstrelFfi::Transducer {
class Model;
}

namespace Sonari::VoiceEngines {

// The Parakeet engine: recognises 16 kHz mono samples with the downloaded
// model's encoder and token-and-duration decoder on our own inference,
// recordings over 30 seconds in windows. Progress 0 first, then after each
// window, 100 at the end, and then every segment at once, made by a segment
// builder from the recognised words with their times. Events carry the
// language `auto`: the model finds the language itself.
//
// The model is loaded once per engine; runs on one engine take turns.
class Parakeet final : public Engine {
public:
    class Configurator final : public Config::SupportsSegmentationStrategy {
    public:
        explicit Configurator(const Config& config) { config.configure(*this); }
        std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentStrategy;
        void configureSegmentationStrategy(
            const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy) override
        {
            segmentStrategy = strategy;
        }
    };

    // Throws `Errors::modelUnavailable` when the model is not downloaded and
    // `Errors::internalEngineError` when its files cannot be loaded.
    static std::shared_ptr<Parakeet> make(AnyVoiceModel model, VoiceLanguage language, const Config& config);

    ~Parakeet() override;

    Core::Channel<Event> transcribe(std::vector<float> samples) override;

    const AnyVoiceModel& model() const { return m_model; }

private:
    struct Token { };

public:
    Parakeet(Token, AnyVoiceModel model, const Config& config);

private:
    void run(const std::vector<float>& samples, Core::Channel<Event>& events);
    State state(QList<Dorvel::Segment> segments, int progress) const;

    AnyVoiceModel m_model;
    Configurator m_configurator;
    std::unique_ptr<OstrelFfi::Transducer::Model> m_recogniser;
    std::mutex m_runMutex;
};

} // namespace Sonari::VoiceEngines
