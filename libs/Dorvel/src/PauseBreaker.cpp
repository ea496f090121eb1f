/*
 * Cuts segments that hold no sentence end at their long pauses, then keeps dividing the pieces
 * that exceed the time or character limit. The tokens are walked once, and each run between pauses
 * goes to a recursive step that stops when the piece fits or is a single token. Tokens keep their
 * content and order, so the pieces put end to end give the original text.
 */
#include "Dorvel/PauseBreaker.h"

#include "Characters.h"
#include "Dorvel/SentenceStrategy.h"
#include "SegmentId.h"

#include <algorithm>
#include <cmath>

namespace Dorvel {

namespace {

double gapBefore(const QList<Token>& tokens, qsizetype index)
{
    return tokens[index].startTime - tokens[index - 1].endTime;
}

} // namespace

bool PauseBreaker::fits(const QList<Token>& tokens) const
{
    // Needs at least one token for first() and last(); shorten tests the size before it calls
    // this.
    if (tokens.last().endTime - tokens.first().startTime > m_limits.maximumSeconds)
        return false;
    QString text;
    for (const Token& token : tokens)
        text += token.value;
    // Trimming keeps the leading space that a first token usually carries from counting against
    // the limit.
    return Characters::count(Characters::trimmedBlanksAndLineBreaks(text).toString()) <= m_limits.maximumCharacters;
}

void PauseBreaker::shorten(const QList<Token>& tokens, QList<QList<Token>>& pieces) const
{
    if (tokens.size() < 2 || fits(tokens)) {
        pieces.append(tokens);
        return;
    }
    // Recognisers often butt words against each other, so many gaps are
    // equal; among equals the one nearest the middle keeps both halves long
    // rather than peeling off one word at a time.
    const double middle = (tokens.first().startTime + tokens.last().endTime) / 2.0;
    // Cuts start at index 1, so both halves hold a token and the recursion ends. With gaps of 0.1,
    // 0.4 and 0.2 before tokens 1, 2 and 3, the cut falls before token 2.
    qsizetype at = 1;
    for (qsizetype index = 2; index < tokens.size(); ++index) {
        const double gap = gapBefore(tokens, index);
        const double widest = gapBefore(tokens, at);
        if (gap > widest
            || (gap == widest
                && std::abs(tokens[index].startTime - middle) < std::abs(tokens[at].startTime - middle)))
            at = index;
    }
    shorten(tokens.first(at), pieces);
    shorten(tokens.sliced(at), pieces);
}

QList<Segment> PauseBreaker::split(const Segment& segment) const
{
    const QList<Token>& tokens = segment.tokens();
    // One sentence end anywhere in the segment is enough to return it whole, whatever its length.
    if (tokens.size() < 2 || std::any_of(tokens.begin(), tokens.end(), SentenceStrategy::endsSentence))
        return {segment};

    QList<QList<Token>> pieces;
    QList<Token> piece{tokens.first()};
    for (qsizetype index = 1; index < tokens.size(); ++index) {
        // A pause exactly as long as the minimum cuts too. The piece is never empty here, since it
        // starts with the first token and gains one after each cut.
        if (gapBefore(tokens, index) >= m_limits.minimumPause) {
            shorten(piece, pieces);
            piece.clear();
        }
        piece.append(tokens[index]);
    }
    shorten(piece, pieces);

    // An uncut segment keeps its id; once it is cut, each piece gets a new id and a copy of the
    // tag.
    if (pieces.size() == 1)
        return {segment};
    QList<Segment> segments;
    segments.reserve(pieces.size());
    for (QList<Token>& each : pieces)
        segments.append(Segment(newSegmentId(), std::move(each), segment.tag()));
    return segments;
}

QList<Segment> PauseBreaker::split(const QList<Segment>& segments) const
{
    QList<Segment> pieces;
    for (const Segment& segment : segments)
        pieces.append(split(segment));
    return pieces;
}

} // namespace Dorvel
