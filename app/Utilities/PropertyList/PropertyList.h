#pragma once

#include "Utilities/PropertyList/Value.h"

#include "Core/Error.h"

#include <QByteArray>

// Property lists as the job store keeps them: written as binary lists,
// read in the binary or the XML form.
namespace PropertyList {

// The bytes are no property list (or one that cannot be represented).
class FormatError : public Core::Error {
public:
    explicit FormatError(const QString& detail)
        : Core::Error(QStringLiteral("The data is not a valid property list: ") + detail)
    {
    }
};

// Deeper nesting than this is refused in both forms: a crafted file must not
// exhaust the stack of the reader.
constexpr int maxNestingDepth = 512;

// Reads a binary ("bplist00") or XML property list. Throws FormatError.
Value parse(const QByteArray& bytes);

// The binary form of `value`. Throws FormatError for a date the format
// cannot hold (see canHoldDate).
QByteArray toBinary(const Value& value);

} // namespace PropertyList
