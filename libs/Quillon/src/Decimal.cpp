#include "Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace Quillon {

namespace {

// Compares two digit strings of the same alignment (same exponent).
int compareMagnitudes(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string addMagnitudes(const std::string& a, const std::string& b)
{
    std::string sum;
    sum.reserve(std::max(a.size(), b.size()) + 1);
    int carry = 0;
    auto i = a.rbegin();
    auto j = b.rbegin();
    while (i != a.rend() || j != b.rend() || carry != 0) {
        int digit = carry;
        if (i != a.rend())
            digit += *i++ - '0';
        if (j != b.rend())
            digit += *j++ - '0';
        sum.push_back(static_cast<char>('0' + digit % 10));
        carry = digit / 10;
    }
    std::reverse(sum.begin(), sum.end());
    return sum;
}

// a - b, with a >= b.
std::string subtractMagnitudes(const std::string& a, const std::string& b)
{
    std::string difference;
    difference.reserve(a.size());
    int borrow = 0;
    auto j = b.rbegin();
    for (auto i = a.rbegin(); i != a.rend(); ++i) {
        int digit = (*i - '0') - borrow;
        if (j != b.rend())
            digit -= *j++ - '0';
        borrow = digit < 0 ? 1 : 0;
        difference.push_back(static_cast<char>('0' + digit + 10 * borrow));
    }
    std::reverse(difference.begin(), difference.end());
    return difference;
}

} // namespace

Decimal Decimal::fromDouble(double value)
{
    Decimal result;
    if (!std::isfinite(value)) {
        result.m_nonFinite = value;
        return result;
    }
    // Scientific shortest round-trip form: "-d.ddde-XX".
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (ec != std::errc()) {
        result.m_nonFinite = value; // cannot happen for a finite double; stay correct anyway
        return result;
    }
    const char* p = text;
    if (*p == '-') {
        result.m_negative = true;
        ++p;
    }
    int fractionDigits = 0;
    bool afterPoint = false;
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            afterPoint = true;
            continue;
        }
        result.m_digits.push_back(*p);
        if (afterPoint)
            ++fractionDigits;
    }
    int exponent = 0;
    if (p != end && *p == 'e') {
        ++p;
        if (*p == '+')
            ++p;
        std::from_chars(p, end, exponent);
    }
    result.m_exponent = exponent - fractionDigits;
    result.normalize();
    return result;
}

void Decimal::normalize()
{
    const auto firstSignificant = m_digits.find_first_not_of('0');
    if (firstSignificant == std::string::npos) {
        m_digits.clear();
        m_exponent = 0;
        m_negative = false;
        return;
    }
    m_digits.erase(0, firstSignificant);
    const auto lastSignificant = m_digits.find_last_not_of('0');
    m_exponent += static_cast<int>(m_digits.size() - 1 - lastSignificant);
    m_digits.erase(lastSignificant + 1);
}

double Decimal::toDouble() const
{
    if (m_nonFinite)
        return *m_nonFinite;
    if (isZero())
        return 0.0;
    std::string text;
    if (m_negative)
        text.push_back('-');
    text += m_digits;
    text.push_back('e');
    text += std::to_string(m_exponent);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        const bool large = static_cast<long>(m_digits.size()) + m_exponent > 0;
        const double magnitude = large ? std::numeric_limits<double>::infinity() : 0.0;
        return m_negative ? -magnitude : magnitude;
    }
    return value;
}

std::int64_t Decimal::truncated(std::int64_t lowest, std::int64_t highest) const
{
    if (m_nonFinite) {
        if (std::isnan(*m_nonFinite))
            return 0;
        return *m_nonFinite < 0 ? lowest : highest;
    }
    const long integerDigits = static_cast<long>(m_digits.size()) + m_exponent;
    if (integerDigits <= 0)
        return 0;
    if (integerDigits > 18)
        return m_negative ? lowest : highest;
    std::int64_t magnitude = 0;
    for (long i = 0; i < integerDigits; ++i) {
        const int digit = i < static_cast<long>(m_digits.size()) ? m_digits[static_cast<std::size_t>(i)] - '0' : 0;
        magnitude = magnitude * 10 + digit;
    }
    const std::int64_t value = m_negative ? -magnitude : magnitude;
    return std::clamp(value, lowest, highest);
}

std::string Decimal::toString() const
{
    if (m_nonFinite) {
        char text[64];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, *m_nonFinite);
        return ec == std::errc() ? std::string(text, end) : std::string("nan");
    }
    if (isZero())
        return "0";
    std::string text = m_digits;
    if (m_exponent >= 0) {
        text.append(static_cast<std::size_t>(m_exponent), '0');
    } else {
        const auto fractionDigits = static_cast<std::size_t>(-m_exponent);
        if (fractionDigits >= text.size())
            text.insert(0, fractionDigits - text.size() + 1, '0');
        text.insert(text.size() - fractionDigits, 1, '.');
    }
    if (m_negative)
        text.insert(0, 1, '-');
    return text;
}

Decimal Decimal::operator+(const Decimal& other) const
{
    if (m_nonFinite || other.m_nonFinite)
        return fromDouble(toDouble() + other.toDouble());
    if (isZero())
        return other;
    if (other.isZero())
        return *this;

    // Align both on the smaller exponent; every digit is kept.
    const int exponent = std::min(m_exponent, other.m_exponent);
    const std::string a = m_digits + std::string(static_cast<std::size_t>(m_exponent - exponent), '0');
    const std::string b = other.m_digits + std::string(static_cast<std::size_t>(other.m_exponent - exponent), '0');

    Decimal result;
    result.m_exponent = exponent;
    if (m_negative == other.m_negative) {
        result.m_digits = addMagnitudes(a, b);
        result.m_negative = m_negative;
    } else if (compareMagnitudes(a, b) >= 0) {
        result.m_digits = subtractMagnitudes(a, b);
        result.m_negative = m_negative;
    } else {
        result.m_digits = subtractMagnitudes(b, a);
        result.m_negative = other.m_negative;
    }
    result.normalize();
    return result;
}

Decimal Decimal::operator*(const Decimal& other) const
{
    if (m_nonFinite || other.m_nonFinite)
        return fromDouble(toDouble() * other.toDouble());
    if (isZero() || other.isZero())
        return {};

    std::vector<int> columns(m_digits.size() + other.m_digits.size(), 0);
    for (std::size_t i = m_digits.size(); i-- > 0;) {
        for (std::size_t j = other.m_digits.size(); j-- > 0;)
            columns[i + j + 1] += (m_digits[i] - '0') * (other.m_digits[j] - '0');
    }
    for (std::size_t k = columns.size(); k-- > 1;) {
        columns[k - 1] += columns[k] / 10;
        columns[k] %= 10;
    }
    Decimal result;
    result.m_digits.reserve(columns.size());
    for (int digit : columns)
        result.m_digits.push_back(static_cast<char>('0' + digit));
    result.m_exponent = m_exponent + other.m_exponent;
    result.m_negative = m_negative != other.m_negative;
    result.normalize();
    return result;
}

} // namespace Quillon
