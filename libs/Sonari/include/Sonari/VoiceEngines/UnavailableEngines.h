#pragma once

#include "Sonari/VoiceEngines/Config.h"

#include "Dorvel/SegmentsBuilder.h"

#include <memory>

namespace Sonari::VoiceEngines {

class AnyEngine;

// The Parakeet engine's speech package does not exist on Linux.
class Parakeet {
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

    // Always throws `Errors::unsupportedOS`.
    [[noreturn]] static AnyEngine make();
};

} // namespace Sonari::VoiceEngines
