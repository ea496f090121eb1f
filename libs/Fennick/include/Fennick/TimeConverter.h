#pragma once

#include <cstdint>

namespace Fennick {

// Namespace reserved for shared time types; it holds nothing yet.
namespace Types {
}

namespace TimeConverter {

// Seconds to milliseconds, truncated toward zero (never rounded): 1.9999 s
// is 1999 ms. A value that is a whole millisecond but for the error of its
// binary form (1.001 s) gives that millisecond, so toMillis(toInterval(m))
// is m. NaN gives 0; values beyond the 64-bit range,
// infinities included, saturate at its ends.
std::int64_t toMillis(double seconds);

// Milliseconds to seconds, the double nearest to millis / 1000.
double toInterval(std::int64_t millis);

} // namespace TimeConverter
} // namespace Fennick
