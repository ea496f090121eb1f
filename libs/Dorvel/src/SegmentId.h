#pragma once

#include <QString>

namespace Dorvel {

// A new random UUID in its 36-character upper-case form: the id of every
// segment this module makes.
QString newSegmentId();

} // namespace Dorvel
