#pragma once

#include "Utilities/PropertyList/Value.h"

#include <QByteArray>

namespace PropertyList {

// Reads the binary form ("bplist00"). Every offset, count and reference is
// checked against the data, and nesting is bounded, so damaged or hostile
// files fail with FormatError instead of reading out of bounds.
//
// Our own reader, because the system's libplist (2.2) decodes binary dates
// wrongly.
Value readBinary(const QByteArray& bytes);

} // namespace PropertyList
