/*
 * Gathers a stream of tokens into segments, cutting where a strategy says. Each appended token is
 * kept, starts a new segment or is split in two, and completing closes whatever is still open. One
 * mutex guards the open tokens and the finished segments, and it is released around every strategy
 * call. It protects the lists but not the sequence of steps, so append and complete must run one
 * at a time.
 */
#include "Dorvel/SegmentsBuilder.h"

#include "Characters.h"
#include "Dorvel/ParagraphStrategy.h"
#include "Dorvel/SentenceStrategy.h"
#include "SegmentId.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Dorvel {

std::shared_ptr<const SegmentsBuilder::SentenceStrategyFactory> SegmentsBuilder::SegmentationStrategyFactory::sentence()
{
    return std::make_shared<const SentenceStrategyFactory>();
}

std::shared_ptr<const SegmentsBuilder::ParagraphStrategyFactory>
SegmentsBuilder::SegmentationStrategyFactory::paragraph(std::int64_t sentenceCount)
{
    return std::make_shared<const ParagraphStrategyFactory>(sentenceCount);
}

std::shared_ptr<const SegmentsBuilder::TimeMapStrategyFactory> SegmentsBuilder::SegmentationStrategyFactory::timeMap(
    QList<TimeMap::TimeBlock> of)
{
    return std::make_shared<const TimeMapStrategyFactory>(std::move(of));
}

std::unique_ptr<SegmentationStrategy> SegmentsBuilder::SentenceStrategyFactory::build() const
{
    return std::make_unique<SentenceStrategy>();
}

std::unique_ptr<SegmentationStrategy> SegmentsBuilder::ParagraphStrategyFactory::build() const
{
    return std::make_unique<ParagraphStrategy>(sentenceCount);
}

std::unique_ptr<SegmentationStrategy> SegmentsBuilder::TimeMapStrategyFactory::build() const
{
    // Each build copies the blocks into a new strategy, so builders made from the same factory
    // share no running state.
    return std::make_unique<TimeMap::Strategy>(timeSegments);
}

SegmentsBuilder::SegmentsBuilder(const SegmentationStrategyFactory& strategy)
    : SegmentsBuilder(strategy.build())
{
}

SegmentsBuilder::SegmentsBuilder(std::unique_ptr<SegmentationStrategy> withStrategy)
    : m_strategy(std::move(withStrategy))
{
    // append and complete call the strategy without a null test, so a missing one is refused here.
    if (!m_strategy)
        throw std::invalid_argument("SegmentsBuilder needs a segmentation strategy");
}

QList<Token> SegmentsBuilder::openTokens() const
{
    std::lock_guard lock(m_mutex);
    return m_currentTokens;
}

// Called with the lock held.
Segment SegmentsBuilder::close(QList<Token> tokens, std::optional<QString> tag)
{
    Segment segment(newSegmentId(), std::move(tokens), std::move(tag));
    // The list and the caller each get a copy with the same id.
    m_completedSegments.append(segment);
    return segment;
}

std::optional<Segment> SegmentsBuilder::append(const Token& token)
{
    // The strategy is consulted outside the lock. The tag is read before it
    // answers: a segment closed before this token carries the tag of what it
    // holds, not of what this token starts.
    const QList<Token> open = openTokens();
    const std::optional<QString> tagBefore = m_strategy->currentTag();
    const std::optional<qsizetype> position = m_strategy->shouldBreak(token, open);

    if (!position) {
        std::lock_guard lock(m_mutex);
        m_currentTokens.append(token);
        return std::nullopt;
    }

    const QString& value = token.value;
    // The position counts UTF-16 units and is forced into the token: for a value of 5 units, 9
    // becomes 5 and -2 becomes 0.
    const qsizetype cut = std::clamp<qsizetype>(*position, 0, value.size());

    // A cut at 0 breaks before the token. With nothing open there is no segment to close, so the
    // token just opens one. Empty values end up here too, which keeps the character count below
    // from being a zero divisor.
    if (cut == 0) {
        std::lock_guard lock(m_mutex);
        if (m_currentTokens.isEmpty()) {
            m_currentTokens.append(token);
            return std::nullopt;
        }
        // The open tokens must be taken out before the new one is added, or it would land in the
        // segment being closed.
        Segment closed = close(std::exchange(m_currentTokens, {}), tagBefore);
        m_currentTokens.append(token);
        return closed;
    }

    const QString head = value.left(cut);
    // Times are shared out by user-perceived characters. A head that is the
    // whole token keeps the token's own end, so no rounding of the product
    // can move the segment's end a millisecond early.
    const qsizetype headCharacters = Characters::count(head);
    const qsizetype allCharacters = Characters::count(value);
    // "Hi. Yo" from 1.0 to 2.0 seconds, cut at 3, has 3 of its 6 characters in the head, so the
    // cut time is 1.5.
    const double cutTime = headCharacters >= allCharacters
        ? token.endTime
        : token.startTime + (token.endTime - token.startTime) * (double(headCharacters) / double(allCharacters));

    QList<Token> tokens;
    {
        std::lock_guard lock(m_mutex);
        m_currentTokens.append(Token{head, token.startTime, cutTime});
        tokens = std::exchange(m_currentTokens, {});
    }
    // Read after the strategy has seen this token, because the head belongs to the segment being
    // closed.
    const std::optional<QString> tagAfter = m_strategy->currentTag();

    std::lock_guard lock(m_mutex);
    Segment closed = close(std::move(tokens), tagAfter);
    // The rest of the token opens the next segment without another shouldBreak call, so one append
    // closes at most one segment.
    if (cut < value.size())
        m_currentTokens.append(Token{value.mid(cut), cutTime, token.endTime});
    return closed;
}

std::optional<Segment> SegmentsBuilder::complete()
{
    QList<Token> tokens;
    {
        std::lock_guard lock(m_mutex);
        tokens = std::exchange(m_currentTokens, {});
    }
    // Calling this again before more tokens arrive returns nothing and adds no empty segment.
    if (tokens.isEmpty())
        return std::nullopt;
    const std::optional<QString> tag = m_strategy->currentTag();
    std::lock_guard lock(m_mutex);
    return close(std::move(tokens), tag);
}

QList<Segment> SegmentsBuilder::segments() const
{
    std::lock_guard lock(m_mutex);
    return m_completedSegments;
}

} // namespace Dorvel
