#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace TranscriptView {

// The clock form of a segment time and the typed form read back. Whole
// seconds only: the fraction of a second is dropped on display and cannot be
// typed.
namespace TimeText {

// "mm:ss" below an hour, "hh:mm:ss" from an hour on (hours take as many
// digits as they need); a negative time carries a leading "-".
QString display(std::int64_t millis);

// "m:s" or "h:m:s": a sign only before the first part, and then for the
// whole time; every part one to nine digits, nothing trimmed. None for any
// other text.
std::optional<std::int64_t> parse(const QString& text);

// Which end of a segment a typed time replaces.
enum class End { start, end };

// The outcome of a typed time against a segment's current times.
struct Verdict {
    // The time to store; none when nothing is to be written (the text was
    // the time's own display form, or it was rejected).
    std::optional<std::int64_t> value;
    // The message of a rejection; empty when the text was taken.
    QString error;

    bool accepted() const { return error.isEmpty(); }
};

// A text equal to the current time's display form changes nothing, so an
// unchanged field never rounds the stored time down to whole seconds.
Verdict judge(End which, const QString& typed, std::int64_t start, std::int64_t end);

QString invalidFormatMessage();

} // namespace TimeText

} // namespace TranscriptView
