#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Quillon {

// An exact base-10 number for progress arithmetic. A double enters as its
// shortest round-trip text, so 0.1 is exactly one tenth and 0.1 + 0.2 is
// exactly 0.3; sums and products keep every digit, and only the conversion
// back to a double rounds (to nearest). Infinities and NaN are carried as
// they are and make the arithmetic fall back to binary doubles.
class Decimal {
public:
    Decimal() = default; // zero

    static Decimal fromDouble(double value);

    double toDouble() const;

    // The value truncated toward zero, clamped to [lowest, highest]; 0 for NaN.
    std::int64_t truncated(std::int64_t lowest, std::int64_t highest) const;

    // Positional notation ("0.625", "-12", "0"), for logs and tests.
    std::string toString() const;

    Decimal operator+(const Decimal& other) const;
    Decimal operator*(const Decimal& other) const;

private:
    void normalize();
    bool isZero() const { return m_digits.empty(); }

    bool m_negative = false;
    std::string m_digits; // magnitude, most significant digit first, no leading or trailing zeros; empty is zero
    int m_exponent = 0; // value = ±digits × 10^exponent
    std::optional<double> m_nonFinite;
};

} // namespace Quillon
