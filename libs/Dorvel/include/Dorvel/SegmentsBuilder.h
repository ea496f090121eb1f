#pragma once

#include "Dorvel/Segment.h"
#include "Dorvel/SegmentationStrategy.h"
#include "Dorvel/TimeMap.h"

#include <QList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace Dorvel {

// Turns a stream of tokens into segments. Tokens gather in an open segment;
// for every new token the strategy says whether the open segment ends before
// it, after it or inside it (the token is then cut, and the cut gets a time
// interpolated by character count).
//
// A builder is used once: tokens in time order, then `complete()`. Its state
// is guarded by one lock, so it may be fed from any thread, but `append` as a
// whole is not atomic: feed one builder from one thread at a time.
class SegmentsBuilder {
public:
    class SentenceStrategyFactory;
    class ParagraphStrategyFactory;
    class TimeMapStrategyFactory;

    // Makes a fresh strategy for each builder. Configurations of engines and
    // of the pipeline keep factories (shared, immutable), never strategies,
    // because strategies carry state.
    class SegmentationStrategyFactory {
    public:
        virtual ~SegmentationStrategyFactory() = default;
        virtual std::unique_ptr<SegmentationStrategy> build() const = 0;

        static std::shared_ptr<const SentenceStrategyFactory> sentence();
        static std::shared_ptr<const ParagraphStrategyFactory> paragraph(std::int64_t sentenceCount);
        static std::shared_ptr<const TimeMapStrategyFactory> timeMap(QList<TimeMap::TimeBlock> of);
    };

    class SentenceStrategyFactory final : public SegmentationStrategyFactory {
    public:
        std::unique_ptr<SegmentationStrategy> build() const override;
    };

    class ParagraphStrategyFactory final : public SegmentationStrategyFactory {
    public:
        explicit ParagraphStrategyFactory(std::int64_t sentenceCount)
            : sentenceCount(sentenceCount)
        {
        }
        std::unique_ptr<SegmentationStrategy> build() const override;

        const std::int64_t sentenceCount;
    };

    class TimeMapStrategyFactory final : public SegmentationStrategyFactory {
    public:
        explicit TimeMapStrategyFactory(QList<TimeMap::TimeBlock> timeSegments)
            : timeSegments(std::move(timeSegments))
        {
        }
        std::unique_ptr<SegmentationStrategy> build() const override;

        const QList<TimeMap::TimeBlock> timeSegments;
    };

    // Builds its strategy once, here.
    explicit SegmentsBuilder(const SegmentationStrategyFactory& strategy);
    // Around a strategy already made (a `TaggedStrategy`, for instance); it
    // must not be null.
    explicit SegmentsBuilder(std::unique_ptr<SegmentationStrategy> withStrategy);

    SegmentsBuilder(const SegmentsBuilder&) = delete;
    SegmentsBuilder& operator=(const SegmentsBuilder&) = delete;

    // The segment this token closed, if any.
    std::optional<Segment> append(const Token& token);
    // Closes the open segment and returns it; nothing when no token is open.
    std::optional<Segment> complete();
    // Every segment closed so far, in order.
    QList<Segment> segments() const;

private:
    QList<Token> openTokens() const;
    Segment close(QList<Token> tokens, std::optional<QString> tag);

    std::unique_ptr<SegmentationStrategy> m_strategy;

    mutable std::mutex m_mutex;
    QList<Token> m_currentTokens;
    QList<Segment> m_completedSegments;
};

} // namespace Dorvel
