#pragma once

#include "Dorvel/SentenceStrategy.h"

#include <cstdint>
#include <mutex>

namespace Dorvel {

// Ends a segment after every `targetSentenceCount`-th sentence end; a target
// of 1 or less breaks at every sentence end.
class ParagraphStrategy final : public SegmentationStrategy {
public:
    explicit ParagraphStrategy(std::int64_t targetSentenceCount);

    std::optional<qsizetype> shouldBreak(const Token& token, const QList<Token>& currentSegmentTokens) override;

    std::int64_t targetSentenceCount() const { return m_targetSentenceCount; }

private:
    // The count has a lock of its own, apart from the builder's.
    struct Counter {
        std::mutex mutex;
        std::int64_t count = 0;
    };

    SentenceStrategy m_sentenceStrategy;
    std::int64_t m_targetSentenceCount;
    Counter m_counter;
};

} // namespace Dorvel
