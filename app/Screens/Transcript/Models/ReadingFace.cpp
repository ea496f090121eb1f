/*
 * Picks what the reading presentation shows, and keeps the last finite column width.
 */
#include "Screens/Transcript/Models/ReadingFace.h"

#include <cmath>

namespace TranscriptView {

ReadingFace chooseReadingFace(Model::TranscribeStatus::Stage stage, bool cellsEmpty, bool shouldJustify)
{
    using Stage = Model::TranscribeStatus::Stage;
    // Once transcription has produced cells, they are shown although the stage is still running.
    if (stage == Stage::none || stage == Stage::transcoding || (stage == Stage::transcripting && cellsEmpty))
        return ReadingFace::placeholder;
    return shouldJustify ? ReadingFace::justified : ReadingFace::plain;
}

bool ContentWidth::report(double width)
{
    // NaN equals nothing, so the comparison alone would report a change each time.
    if (!std::isfinite(width) || width == m_value)
        return false;
    m_value = width;
    return true;
}

} // namespace TranscriptView
