#include "ostrel_transducer/Transducer.h"

#include "Fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace OstrelFfi::Transducer {

namespace {

constexpr int windowLength = 400; // 25 ms
constexpr int fftBins = Fft512::size / 2 + 1;
constexpr double preEmphasis = 0.97;
constexpr double logGuard = 1.0 / 16777216.0; // 2^-24
constexpr double spreadGuard = 1e-5;

// The Slaney mel scale: linear below 1 kHz, logarithmic above.
double hzToMel(double hz)
{
    constexpr double step = 200.0 / 3.0;
    if (hz < 1000.0)
        return hz / step;
    return 1000.0 / step + std::log(hz / 1000.0) / (std::log(6.4) / 27.0);
}

double melToHz(double mel)
{
    constexpr double step = 200.0 / 3.0;
    const double knee = 1000.0 / step;
    if (mel < knee)
        return mel * step;
    return 1000.0 * std::exp(std::log(6.4) / 27.0 * (mel - knee));
}

struct Tables {
    std::array<double, Fft512::size> window {}; // the 400-point window centred in 512
    std::array<std::array<double, fftBins>, melBands> bands {};

    Tables()
    {
        const int offset = (Fft512::size - windowLength) / 2;
        for (int i = 0; i < windowLength; ++i)
            window[std::size_t(offset + i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (windowLength - 1));
        // Triangles between neighbouring points evenly spaced in mel, each
        // scaled to unit area in Hz (Slaney's normalisation).
        std::array<double, melBands + 2> points {};
        const double high = hzToMel(sampleRate / 2.0);
        for (int k = 0; k < melBands + 2; ++k)
            points[std::size_t(k)] = melToHz(high * k / (melBands + 1));
        for (int m = 0; m < melBands; ++m) {
            const double left = points[std::size_t(m)], centre = points[std::size_t(m + 1)], right = points[std::size_t(m + 2)];
            const double area = 2.0 / (right - left);
            for (int b = 0; b < fftBins; ++b) {
                const double hz = double(sampleRate) / 2.0 * b / (fftBins - 1);
                const double down = (hz - left) / (centre - left), up = (right - hz) / (right - centre);
                bands[std::size_t(m)][std::size_t(b)] = std::max(0.0, std::min(down, up)) * area;
            }
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

Features melFeatures(const float* samples, std::size_t count, Normalisation normalisation)
{
    const auto& t = tables();
    Features result;
    result.frames = std::int64_t(count / hopSamples) + 1;
    const auto frames = result.frames;
    // The logs stay in double until they are normalised: a band the
    // pre-emphasis leaves nearly empty (the lowest, in quiet audio) varies
    // over the utterance by less than a float's precision at its level, and
    // the normalisation would magnify the rounding to whole units.
    std::vector<double> logs(std::size_t(melBands * frames));
    // The pre-emphasised signal, read with the centring padding of zeros.
    const auto emphasised = [&](std::int64_t at) -> double {
        if (at < 0 || at >= std::int64_t(count))
            return 0.0;
        return at == 0 ? double(samples[0]) : double(samples[at]) - preEmphasis * double(samples[at - 1]);
    };
    Fft512::Buffer spectrum {};
    std::array<double, fftBins> power {};
    for (std::int64_t f = 0; f < frames; ++f) {
        const auto start = f * hopSamples - Fft512::size / 2;
        for (int i = 0; i < Fft512::size; ++i)
            spectrum[std::size_t(i)] = { emphasised(start + i) * t.window[std::size_t(i)], 0.0 };
        Fft512::instance().transform(spectrum);
        for (int b = 0; b < fftBins; ++b)
            power[std::size_t(b)] = std::norm(spectrum[std::size_t(b)]);
        for (int m = 0; m < melBands; ++m) {
            double energy = 0;
            const auto& band = t.bands[std::size_t(m)];
            for (int b = 0; b < fftBins; ++b)
                energy += band[std::size_t(b)] * power[std::size_t(b)];
            logs[std::size_t(m * frames + f)] = std::log(energy + logGuard);
        }
    }
    result.values.resize(logs.size());
    if (normalisation == Normalisation::none) {
        std::transform(logs.begin(), logs.end(), result.values.begin(), [](double v) { return float(v); });
        return result;
    }
    // Every band over the utterance: the spread with one degree of freedom
    // taken by the mean, a single frame giving none.
    for (int m = 0; m < melBands; ++m) {
        const double* band = logs.data() + m * frames;
        float* out = result.values.data() + m * frames;
        double sum = 0;
        for (std::int64_t f = 0; f < frames; ++f)
            sum += band[f];
        const double mean = sum / double(frames);
        double squares = 0;
        for (std::int64_t f = 0; f < frames; ++f)
            squares += (band[f] - mean) * (band[f] - mean);
        const double spread = (frames > 1 ? std::sqrt(squares / double(frames - 1)) : 0.0) + spreadGuard;
        for (std::int64_t f = 0; f < frames; ++f)
            out[f] = float((band[f] - mean) / spread);
    }
    return result;
}

} // namespace OstrelFfi::Transducer
