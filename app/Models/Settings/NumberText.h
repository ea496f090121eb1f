#pragma once

#include <QString>

namespace NumberText {

// The shortest decimal text that reads back as `value`, always with a
// fractional part or an exponent: "300.0", "-40.0", "2.4", "1e-05",
// "1e+16". Usage signals carry numbers in this form.
QString shortest(double value);

} // namespace NumberText
