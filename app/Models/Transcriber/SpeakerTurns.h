#pragma once

#include "Dorvel/Segment.h"
#include "Dorvel/TimeMap.h"

#include <QList>

namespace Diarization {

// Cuts a segment where the speaker changes, by the times of its tokens. The
// speaker map of the segment builder ends a segment only at a sentence end or
// a capitalised word, which a recogniser without punctuation never gives, so
// one segment could hold a whole dialogue.
class SpeakerTurns {
public:
    // The pieces of `segment` in order, each tagged with the label of its
    // turn. A token belongs to the turn that holds at least half of it; a
    // token no turn holds so stays with the piece before it (the first
    // pieces' leading ones with the first turn). A segment within one turn
    // comes back as it is.
    static QList<Dorvel::Segment> split(const Dorvel::Segment& segment, const QList<Dorvel::TimeMap::TimeBlock>& turns);
};

} // namespace Diarization
