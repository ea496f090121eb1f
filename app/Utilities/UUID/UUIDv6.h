#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// Time-ordered identifiers in the version 6 layout of RFC 9562: the 60-bit
// count of 100-nanosecond ticks since 1582-10-15 comes first, most significant
// bits first, then the clock sequence and a random node. Identifiers made one
// after another in this process sort, as bytes and as text, in the order in
// which they were made: within one tick the clock sequence counts up, and a
// clock that steps back never makes an identifier sort earlier.
namespace UUID {

// A new identifier. Callable from any thread.
QUuid timeOrdered();

// The 36-character text form in upper case, as file names and records hold it.
QString text(const QUuid& uuid);

// The identifier a text holds, in either letter case; none for an empty or
// unparsable text.
std::optional<QUuid> fromText(const QString& text);

} // namespace UUID
