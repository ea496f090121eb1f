#include "Models/Transcriber/SpeakerTurns.h"

#include "Dorvel/SegmentationStrategy.h"
#include "Dorvel/SegmentsBuilder.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace Diarization {

namespace {

// The label of the turn that holds at least half of the token (the one
// holding most of it when two do, as with a token of no length on a shared
// edge); none when no turn does.
std::optional<QString> turnOf(const Dorvel::Token& token, const QList<Dorvel::TimeMap::TimeBlock>& turns)
{
    const std::int64_t start = token.startTimeMillis();
    const std::int64_t end = token.endTimeMillis();
    const std::int64_t length = end - start;
    const Dorvel::TimeMap::TimeBlock* best = nullptr;
    std::int64_t bestShared = -1;
    for (const Dorvel::TimeMap::TimeBlock& turn : turns) {
        const std::int64_t shared = std::min(end, turn.endMillis) - std::max(start, turn.startMillis);
        const bool inside = length > 0 ? 2 * shared >= length : start >= turn.startMillis && start < turn.endMillis;
        if (inside && shared > bestShared) {
            best = &turn;
            bestShared = shared;
        }
    }
    if (!best)
        return std::nullopt;
    return best->label;
}

class TurnStrategy final : public Dorvel::SegmentationStrategy {
public:
    TurnStrategy(QList<Dorvel::TimeMap::TimeBlock> turns, std::optional<QString> firstLabel)
        : m_turns(std::move(turns))
        , m_label(std::move(firstLabel))
    {
    }

    std::optional<qsizetype> shouldBreak(const Dorvel::Token& token, const QList<Dorvel::Token>&) override
    {
        const std::optional<QString> turn = turnOf(token, m_turns);
        if (!turn || turn == m_label)
            return std::nullopt;
        m_label = turn;
        return 0;
    }
    std::optional<QString> currentTag() const override { return m_label; }

private:
    QList<Dorvel::TimeMap::TimeBlock> m_turns;
    std::optional<QString> m_label;
};

} // namespace

QList<Dorvel::Segment> SpeakerTurns::split(const Dorvel::Segment& segment, const QList<Dorvel::TimeMap::TimeBlock>& turns)
{
    std::optional<QString> first;
    bool changes = false;
    for (const Dorvel::Token& token : segment.tokens()) {
        const std::optional<QString> turn = turnOf(token, turns);
        if (!turn)
            continue;
        if (!first)
            first = turn;
        else if (*turn != *first)
            changes = true;
    }
    if (!changes)
        return {segment};

    Dorvel::SegmentsBuilder builder(std::make_unique<TurnStrategy>(turns, first));
    QList<Dorvel::Segment> pieces;
    for (const Dorvel::Token& token : segment.tokens()) {
        if (std::optional<Dorvel::Segment> closed = builder.append(token))
            pieces.append(*closed);
    }
    if (std::optional<Dorvel::Segment> last = builder.complete())
        pieces.append(*last);
    return pieces;
}

} // namespace Diarization
