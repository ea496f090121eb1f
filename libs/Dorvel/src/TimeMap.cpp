#include "Dorvel/TimeMap.h"

#include "Characters.h"
#include "Dorvel/TextUtils.h"

#include <QChar>

#include <algorithm>
#include <utility>

namespace Dorvel::TimeMap {

namespace {

// Milliseconds the token and the block share: negative when they lie apart,
// 0 when they only touch.
std::int64_t overlap(const Token& token, const TimeBlock& block)
{
    return std::min(block.endMillis, token.endTimeMillis()) - std::max(token.startTimeMillis(), block.startMillis);
}

bool beginsWithCapital(const QString& value)
{
    const QStringView trimmed = Characters::trimmedBlanks(value);
    if (trimmed.isEmpty())
        return false;
    const QList<uint> scalars = trimmed.left(2).toUcs4();
    return !scalars.isEmpty() && QChar::isUpper(scalars.first());
}

} // namespace

Strategy::Strategy(QList<TimeBlock> blocks)
    : m_blocks(std::move(blocks))
{
}

// The block that overlaps the token most, by more than nothing; the earlier
// block on a tie, and the first block when none overlaps it.
const TimeBlock* Strategy::pickBlock(const Token& token) const
{
    if (m_blocks.isEmpty())
        return nullptr;
    const TimeBlock* best = nullptr;
    std::int64_t bestOverlap = 0;
    for (const TimeBlock& block : m_blocks) {
        const std::int64_t shared = overlap(token, block);
        if (shared > bestOverlap) {
            best = &block;
            bestOverlap = shared;
        }
    }
    return best ? best : &m_blocks.first();
}

// Among the blocks picked for the open segment's tokens, the one that
// overlaps all of those tokens most; the earliest entry on a tie.
const TimeBlock* Strategy::mappingBlock() const
{
    const TimeBlock* best = nullptr;
    std::int64_t bestSum = 0;
    for (const TimeBlock& block : m_current.blocks) {
        std::int64_t sum = 0;
        for (const Token& token : m_current.tokens)
            sum += std::max<std::int64_t>(overlap(token, block), 0);
        if (!best || sum > bestSum) {
            best = &block;
            bestSum = sum;
        }
    }
    return best;
}

void Strategy::add(const Token& token)
{
    m_current.tokens.append(token);
    m_current.state = TextUtils::TerminatorDetector::isTerminated(token.value) ? SegmentMapping::State::Closed
                                                                               : SegmentMapping::State::Open;
    if (const TimeBlock* block = pickBlock(token))
        m_current.blocks.append(*block);
}

void Strategy::startOver(const Token& token)
{
    m_current = SegmentMapping{};
    add(token);
}

std::optional<qsizetype> Strategy::shouldBreak(const Token& token, const QList<Token>&)
{
    const TimeBlock* block = mappingBlock();
    if (m_current.state == SegmentMapping::State::New || !block) {
        add(token);
        return std::nullopt;
    }

    const std::int64_t shared = overlap(token, *block);
    if (m_current.state == SegmentMapping::State::Closed) {
        if (shared > 0) {
            add(token);
            return std::nullopt;
        }
        startOver(token);
        return 0;
    }

    if (shared < 0 && token.startTimeMillis() >= block->startMillis && beginsWithCapital(token.value)) {
        startOver(token);
        return 0;
    }
    add(token);
    return std::nullopt;
}

std::optional<QString> Strategy::currentTag() const
{
    if (m_current.state == SegmentMapping::State::New)
        return std::nullopt;
    if (const TimeBlock* block = mappingBlock())
        return block->label;
    return std::nullopt;
}

} // namespace Dorvel::TimeMap
