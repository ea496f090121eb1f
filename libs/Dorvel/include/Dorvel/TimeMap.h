#pragma once

#include "Dorvel/SegmentationStrategy.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Dorvel::TimeMap {

// A labelled stretch of the tokens' timeline, such as one speaker's turn.
struct TimeBlock {
    QString label;
    std::int64_t startMillis = 0;
    std::int64_t endMillis = 0;

    friend bool operator==(const TimeBlock&, const TimeBlock&) = default;
};

// The running state of a time-map strategy for the open segment.
struct SegmentMapping {
    enum class State {
        New, // no token yet
        Closed, // the last token ended a sentence
        Open, // it did not
    };

    QList<Token> tokens;
    QList<TimeBlock> blocks; // the block picked for each token, same order
    State state = State::New;
};

// Breaks a token stream along the blocks of a time map, and tags each segment
// with the label of the block that overlaps its tokens most. A turn ends a
// segment at a sentence end when the next token lies outside the segment's
// block, and in mid-sentence only when the next token lies wholly after the
// block and begins with a capital letter.
//
// The mapping has no lock: it belongs to the one builder that owns the
// strategy. With no blocks at all the strategy never breaks and tags nothing.
class Strategy final : public SegmentationStrategy {
public:
    explicit Strategy(QList<TimeBlock> blocks);

    std::optional<qsizetype> shouldBreak(const Token& token, const QList<Token>& currentSegmentTokens) override;
    std::optional<QString> currentTag() const override;

    const QList<TimeBlock>& blocks() const { return m_blocks; }

private:
    const TimeBlock* pickBlock(const Token& token) const;
    const TimeBlock* mappingBlock() const;
    void add(const Token& token);
    void startOver(const Token& token);

    QList<TimeBlock> m_blocks;
    SegmentMapping m_current;
};

} // namespace Dorvel::TimeMap
