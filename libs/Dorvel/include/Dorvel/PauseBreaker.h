#pragma once

#include "Dorvel/Segment.h"

#include <QList>

namespace Dorvel {

// Breaks segments of an engine that writes no sentence punctuation (the
// sentence rules then never fire, and a whole run would be one segment) into
// pieces that read like sentences: at every pause between tokens, then, while
// a piece is longer than a subtitle should be, at its widest gap.
//
// A segment holding a sentence end is the engine's own sentence and is kept
// whole, so punctuating engines are never affected.
class PauseBreaker {
public:
    struct Limits {
        double minimumPause = 0.5; // seconds between tokens that end a piece
        double maximumSeconds = 12.0;
        qsizetype maximumCharacters = 120; // user-perceived, blanks at the ends not counted
    };

    PauseBreaker() = default;
    explicit PauseBreaker(Limits limits)
        : m_limits(limits)
    {
    }

    // The pieces in order, each with the segment's tag; a segment that needs
    // no break comes back as it is, with its id.
    QList<Segment> split(const Segment& segment) const;
    QList<Segment> split(const QList<Segment>& segments) const;

private:
    bool fits(const QList<Token>& tokens) const;
    void shorten(const QList<Token>& tokens, QList<QList<Token>>& pieces) const;

    Limits m_limits;
};

} // namespace Dorvel
