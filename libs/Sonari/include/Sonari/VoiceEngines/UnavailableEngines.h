#pragma once

#include "Sonari/VoiceEngines/Config.h"

#include "Dorvel/SegmentsBuilder.h"

#include <memory>

namespace Sonari::VoiceEngines {

class AnyEngine;

// The Qwen engine's speech package does not exist on Linux.
class Qwen {
public:
    class Configurator final : public Config::SupportsChunkDuration, public Config::SupportsSegmentationStrategy {
    public:
        explicit Configurator(const Config& config) { config.configure(*this); }
        float chunkDuration = 90.0f; // seconds
        std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentStrategy;
        void configureChunkDuration(float value) override { chunkDuration = value; }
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
