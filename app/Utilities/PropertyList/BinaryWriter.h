#pragma once

#include "Utilities/PropertyList/Value.h"

#include <QByteArray>

namespace PropertyList {

// Writes the binary form ("bplist00") of `value`. Texts and keys go out with
// their length, so a text holding U+0000 keeps everything after it; dates as
// eight-byte reals of seconds from the reference date; equal texts are
// written once and shared.
//
// Our own writer, because the system's libplist (2.2) writes dates as 32-bit
// seconds and texts up to their first NUL. Throws FormatError for a date
// that cannot be held (see canHoldDate).
QByteArray writeBinary(const Value& value);

} // namespace PropertyList
