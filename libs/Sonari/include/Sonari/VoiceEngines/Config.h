#pragma once

#include "Dorvel/SegmentsBuilder.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>

namespace Sonari::VoiceEngines {

// What an engine can be told, as one ordered list of options. Each option
// kind has a capability interface; an engine's configurator inherits exactly
// the interfaces of the options it understands, and `configure` offers each
// option only to a target that has the matching interface. Options are
// applied in list order by plain assignment, so a later option of the same
// kind wins; an option no interface takes is ignored without a word.
class Config {
public:
    struct SingleSegment {
        bool value;
    };
    struct NoTimestamps {
        bool value;
    };
    struct InitialPrompt {
        QString value;
    };
    // Carried but taken by no engine.
    struct MaxSegmentLength {
        std::int64_t value;
    };
    // Carried but taken by no engine.
    struct WordLevelTimestamps {
        bool value;
    };
    // "WHISPER_SAMPLING_GREEDY" or "WHISPER_SAMPLING_BEAM_SEARCH".
    struct DecodingStrategy {
        QString value;
    };
    struct BeamSize {
        std::int32_t value;
    };
    struct EntropyThreshold {
        float value;
    };
    struct FlashAttention {
        bool value;
    };
    // A factory, not a strategy: each engine builds a fresh strategy of its own.
    struct SegmentationStrategy {
        std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> value;
    };
    struct ApiKey {
        QString value;
    };
    // The key could not be read (a locked or failing keyring): the reason,
    // for the engine to report instead of a missing key.
    struct ApiKeyUnreadable {
        QString reason;
    };
    struct MaxFileSize {
        std::int64_t value;
    };
    struct ChunkDuration {
        float value; // seconds
    };

    using Option = std::variant<SingleSegment, NoTimestamps, InitialPrompt, MaxSegmentLength, WordLevelTimestamps,
        DecodingStrategy, BeamSize, EntropyThreshold, FlashAttention, SegmentationStrategy, ApiKey, ApiKeyUnreadable,
        MaxFileSize, ChunkDuration>;

    // Capability interfaces, one per option kind.
    struct SupportsSingleSegment {
        virtual ~SupportsSingleSegment() = default;
        virtual void configureSingleSegment(bool value) = 0;
    };
    struct SupportsNoTimestamps {
        virtual ~SupportsNoTimestamps() = default;
        virtual void configureNoTimestamps(bool value) = 0;
    };
    struct SupportsInitialPrompt {
        virtual ~SupportsInitialPrompt() = default;
        virtual void configureInitialPrompt(const QString& prompt) = 0;
    };
    struct SupportsMaxSegmentLength {
        virtual ~SupportsMaxSegmentLength() = default;
        virtual void configureMaxSegmentLength(std::int64_t value) = 0;
    };
    struct SupportsWordLevelTimestamps {
        virtual ~SupportsWordLevelTimestamps() = default;
        virtual void configureWordLevelTimestamps(bool value) = 0;
    };
    struct SupportsDecodingStrategy {
        virtual ~SupportsDecodingStrategy() = default;
        virtual void configureDecodingStrategy(const QString& value) = 0;
    };
    struct SupportsBeamSize {
        virtual ~SupportsBeamSize() = default;
        virtual void configureBeamSize(std::int32_t value) = 0;
    };
    struct SupportsEntropyThreshold {
        virtual ~SupportsEntropyThreshold() = default;
        virtual void configureEntropyThreshold(float value) = 0;
    };
    struct SupportsFlashAttention {
        virtual ~SupportsFlashAttention() = default;
        virtual void configureFlashAttention(bool value) = 0;
    };
    struct SupportsSegmentationStrategy {
        virtual ~SupportsSegmentationStrategy() = default;
        virtual void configureSegmentationStrategy(
            const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy)
            = 0;
    };
    struct SupportsApiKey {
        virtual ~SupportsApiKey() = default;
        virtual void configureApiKey(const QString& apiKey) = 0;
        virtual void configureApiKeyUnreadable(const QString& reason) = 0;
    };
    struct SupportsMaxFileSize {
        virtual ~SupportsMaxFileSize() = default;
        virtual void configureMaxFileSize(std::int64_t value) = 0;
    };
    struct SupportsChunkDuration {
        virtual ~SupportsChunkDuration() = default;
        virtual void configureChunkDuration(float value) = 0;
    };

    Config() = default;
    Config(QList<Option> options)
        : options(std::move(options))
    {
    }

    QList<Option> options;

    // Offers every option, in order, to `target` when it has the option's
    // capability interface. Never fails.
    template <typename Target> void configure(Target& target) const
    {
        for (const Option& option : options)
            std::visit([&target](const auto& value) { offer(target, value); }, option);
    }

private:
    template <typename Interface, typename Target> static constexpr bool adopts = std::is_base_of_v<Interface, Target>;

    template <typename Target> static void offer(Target& target, const SingleSegment& o)
    {
        if constexpr (adopts<SupportsSingleSegment, Target>)
            target.configureSingleSegment(o.value);
    }
    template <typename Target> static void offer(Target& target, const NoTimestamps& o)
    {
        if constexpr (adopts<SupportsNoTimestamps, Target>)
            target.configureNoTimestamps(o.value);
    }
    template <typename Target> static void offer(Target& target, const InitialPrompt& o)
    {
        if constexpr (adopts<SupportsInitialPrompt, Target>)
            target.configureInitialPrompt(o.value);
    }
    template <typename Target> static void offer(Target& target, const MaxSegmentLength& o)
    {
        if constexpr (adopts<SupportsMaxSegmentLength, Target>)
            target.configureMaxSegmentLength(o.value);
    }
    template <typename Target> static void offer(Target& target, const WordLevelTimestamps& o)
    {
        if constexpr (adopts<SupportsWordLevelTimestamps, Target>)
            target.configureWordLevelTimestamps(o.value);
    }
    template <typename Target> static void offer(Target& target, const DecodingStrategy& o)
    {
        if constexpr (adopts<SupportsDecodingStrategy, Target>)
            target.configureDecodingStrategy(o.value);
    }
    template <typename Target> static void offer(Target& target, const BeamSize& o)
    {
        if constexpr (adopts<SupportsBeamSize, Target>)
            target.configureBeamSize(o.value);
    }
    template <typename Target> static void offer(Target& target, const EntropyThreshold& o)
    {
        if constexpr (adopts<SupportsEntropyThreshold, Target>)
            target.configureEntropyThreshold(o.value);
    }
    template <typename Target> static void offer(Target& target, const FlashAttention& o)
    {
        if constexpr (adopts<SupportsFlashAttention, Target>)
            target.configureFlashAttention(o.value);
    }
    template <typename Target> static void offer(Target& target, const SegmentationStrategy& o)
    {
        if constexpr (adopts<SupportsSegmentationStrategy, Target>) {
            if (o.value)
                target.configureSegmentationStrategy(o.value);
        }
    }
    template <typename Target> static void offer(Target& target, const ApiKey& o)
    {
        if constexpr (adopts<SupportsApiKey, Target>)
            target.configureApiKey(o.value);
    }
    template <typename Target> static void offer(Target& target, const ApiKeyUnreadable& o)
    {
        if constexpr (adopts<SupportsApiKey, Target>)
            target.configureApiKeyUnreadable(o.reason);
    }
    template <typename Target> static void offer(Target& target, const MaxFileSize& o)
    {
        if constexpr (adopts<SupportsMaxFileSize, Target>)
            target.configureMaxFileSize(o.value);
    }
    template <typename Target> static void offer(Target& target, const ChunkDuration& o)
    {
        if constexpr (adopts<SupportsChunkDuration, Target>)
            target.configureChunkDuration(o.value);
    }
};

} // namespace Sonari::VoiceEngines
