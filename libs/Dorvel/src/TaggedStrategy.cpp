/*
 * Wraps another strategy, which makes all the break decisions, and holds a tag of its own. A null
 * inner strategy is refused at construction, since it is later called without a test.
 */
#include "Dorvel/TaggedStrategy.h"

#include <stdexcept>
#include <utility>

namespace Dorvel {

TaggedStrategy::TaggedStrategy(std::unique_ptr<SegmentationStrategy> inner, std::optional<QString> tag)
    : m_inner(std::move(inner))
    , m_tag(std::move(tag))
{
    if (!m_inner)
        throw std::invalid_argument("TaggedStrategy needs an inner strategy");
}

std::optional<qsizetype> TaggedStrategy::shouldBreak(const Token& token, const QList<Token>& currentSegmentTokens)
{
    return m_inner->shouldBreak(token, currentSegmentTokens);
}

} // namespace Dorvel
