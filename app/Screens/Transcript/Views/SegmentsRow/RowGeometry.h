#pragma once

#include <QFont>
#include <QRect>
#include <QString>

namespace TranscriptView {

// Where the parts of one segment row lie, left to right in reading order;
// the delegate maps each rectangle with QStyle::visualRect for
// right-to-left layouts.
struct RowGeometry {
    // What the layout depends on.
    struct Input {
        QRect row;
        bool chip = false;
        bool showEndTime = true;
        int textHeight = 0;
        QFont bodyFont;
        QFont chipFont;
    };

    QRect chip;
    // The row below the chip: background, connector and the two lines.
    QRect body;
    QRect start;
    QRect dash;
    QRect end;
    QRect label;
    QRect text;

    static RowGeometry place(const Input& input);

    // The text column's width for a row this wide.
    static int textWidth(int rowWidth);
    // The whole row's height for a text this tall.
    static int height(const Input& input, bool showTimestamps);

    static constexpr int insetV = 4;
    static constexpr int textLeading = 15;
    static constexpr int textTrailing = 39;
    static constexpr int textPadV = 5;
    static constexpr int labelSize = 26;
};

// The text font: "HelveticaNeue-Regular" where installed, else the default
// sans, at the transcript's size.
QFont transcriptFont(double size);

} // namespace TranscriptView
