#include "Fft.h"

#include <numbers>
#include <utility>

namespace OstrelFfi {

Fft512::Fft512()
{
    for (int k = 0; k < size / 2; ++k)
        m_twiddles[std::size_t(k)] = std::polar(1.0, -2.0 * std::numbers::pi * k / size);
    const int bits = 9;
    for (int i = 0; i < size; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        m_bitReverse[std::size_t(i)] = r;
    }
}

const Fft512& Fft512::instance()
{
    static const Fft512 fft;
    return fft;
}

void Fft512::transform(Buffer& x) const
{
    for (int i = 0; i < size; ++i)
        if (i < m_bitReverse[std::size_t(i)])
            std::swap(x[std::size_t(i)], x[std::size_t(m_bitReverse[std::size_t(i)])]);
    for (int length = 2; length <= size; length *= 2) {
        const int half = length / 2;
        const int step = size / length;
        for (int start = 0; start < size; start += length) {
            for (int k = 0; k < half; ++k) {
                const auto w = m_twiddles[std::size_t(k * step)] * x[std::size_t(start + k + half)];
                x[std::size_t(start + k + half)] = x[std::size_t(start + k)] - w;
                x[std::size_t(start + k)] += w;
            }
        }
    }
}

} // namespace OstrelFfi
