#pragma once

#include "Models/TrascribeJob/TranscribeStatus.h"

#include <limits>

namespace TranscriptView {

// What the reading presentation shows: the loading placeholder while there
// is nothing to read yet, else the justified cells in the reading text view,
// or the plain text when the job does not justify.
enum class ReadingFace { placeholder, justified, plain };

ReadingFace chooseReadingFace(Model::TranscribeStatus::Stage stage, bool cellsEmpty, bool shouldJustify);

// The width of the text column a view reports: unknown (infinite) until a
// finite value comes; a non-finite report is ignored.
class ContentWidth {
public:
    static constexpr double unknown = std::numeric_limits<double>::infinity();

    double value() const { return m_value; }
    // Whether the value changed.
    bool report(double width);

private:
    double m_value = unknown;
};

} // namespace TranscriptView
