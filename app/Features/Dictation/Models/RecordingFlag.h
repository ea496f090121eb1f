#pragma once

namespace Dictation::Models {

// Whether dictation is recording the microphone right now. A recording and
// a dictation never run at once: the recorder asks this before it starts.
// The dictation service answers it; `shared()` is the answer where there is
// no service (a recorder made on its own), in which nothing dictates.
class RecordingFlag {
public:
    virtual ~RecordingFlag() = default;
    virtual bool isRecording() const { return false; }

    static const RecordingFlag& shared()
    {
        static const RecordingFlag none;
        return none;
    }
};

} // namespace Dictation::Models
