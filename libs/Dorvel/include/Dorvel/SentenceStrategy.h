#pragma once

#include "Dorvel/SegmentationStrategy.h"

namespace Dorvel {

// Ends a segment after every token whose text, trimmed of blanks, ends a
// sentence.
class SentenceStrategy final : public SegmentationStrategy {
public:
    std::optional<qsizetype> shouldBreak(const Token& token, const QList<Token>& currentSegmentTokens) override;

    // The sentence-end test shared with the paragraph strategy.
    static bool endsSentence(const Token& token);
};

} // namespace Dorvel
