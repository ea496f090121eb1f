#pragma once

// The 512-point complex FFT of the filter banks: 25 ms frames at 16 kHz
// zero-padded to 512 samples.

#include <array>
#include <complex>

namespace OstrelFfi {

class Fft512 {
public:
    static constexpr int size = 512;
    using Buffer = std::array<std::complex<double>, size>;

    // In place, forward (e^{-i...}), unscaled.
    void transform(Buffer& x) const;
    static const Fft512& instance();

private:
    Fft512();
    std::array<std::complex<double>, size / 2> m_twiddles {};
    std::array<int, size> m_bitReverse {};
};

} // namespace OstrelFfi
