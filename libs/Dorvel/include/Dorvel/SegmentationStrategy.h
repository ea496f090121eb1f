#pragma once

#include "Dorvel/Token.h"

#include <QList>
#include <QString>

#include <optional>

namespace Dorvel {

// A break rule of the segment builder. Strategies may keep state across
// tokens, so each builder gets a fresh one.
class SegmentationStrategy {
public:
    virtual ~SegmentationStrategy() = default;

    // Where the open segment ends with respect to `token`, as a position in
    // `token.value` (UTF-16 units, on a character boundary):
    // - nothing: the token joins the open segment;
    // - 0: the open segment ends before the token;
    // - `token.value.size()`: it ends after the token;
    // - a position in between: the token is cut there; the head ends the open
    //   segment and the tail begins the next.
    virtual std::optional<qsizetype> shouldBreak(const Token& token, const QList<Token>& currentSegmentTokens) = 0;

    // The tag a segment closed now would carry.
    virtual std::optional<QString> currentTag() const { return std::nullopt; }
};

} // namespace Dorvel
