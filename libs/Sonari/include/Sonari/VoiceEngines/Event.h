#pragma once

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceLanguage.h"

#include "Dorvel/Segment.h"

#include <QList>

namespace Sonari::VoiceEngines {

// What every event carries: the engine's model and language, the segments
// finished since the previous segments event, and progress in percent.
struct State {
    AnyVoiceModel model;
    VoiceLanguage lang;
    QList<Dorvel::Segment> segments;
    int progress = 0;
};

// One report of a run: new finished segments, or progress (with no
// segments). A consumer keeps the transcript by appending the segments of
// each segments event, and takes progress from progress events only.
struct Event {
    enum class Kind {
        didComputeSegments,
        didProgress,
    };

    Kind kind;
    State state;

    static Event didComputeSegments(State state) { return Event{Kind::didComputeSegments, std::move(state)}; }
    static Event didProgress(State state) { return Event{Kind::didProgress, std::move(state)}; }
};

} // namespace Sonari::VoiceEngines
