#pragma once

#include "Dorvel/SegmentationStrategy.h"

#include <memory>

namespace Dorvel {

// Breaks wherever `inner` does, and gives every segment it closes the same
// tag (the pipeline keeps a segment's speaker this way when it cuts the
// segment again).
class TaggedStrategy final : public SegmentationStrategy {
public:
    // `inner` must not be null.
    TaggedStrategy(std::unique_ptr<SegmentationStrategy> inner, std::optional<QString> tag);

    std::optional<qsizetype> shouldBreak(const Token& token, const QList<Token>& currentSegmentTokens) override;
    std::optional<QString> currentTag() const override { return m_tag; }

private:
    std::unique_ptr<SegmentationStrategy> m_inner;
    std::optional<QString> m_tag;
};

} // namespace Dorvel
