#include "ostrel_ffi/Operations.h"

#include "Fft.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <complex>
#include <numbers>

// Log-mel filter banks as Kaldi computes them, with the options the speaker
// models were trained on: 16 kHz, 25 ms frames every 10 ms, no dither,
// pre-emphasis 0.97, DC offset removed, Povey window, 512-point FFT, power
// spectrum, 80 mel bins from 20 Hz to Nyquist, only whole frames. Every bin is
// then centred on its mean over the frames.

namespace OstrelFfi {

namespace {

constexpr int SampleRate = 16000;
constexpr int FrameLength = 400;
constexpr int FrameShift = 160;
constexpr int FftSize = 512;
constexpr int MelBins = 80;
constexpr double LowFrequency = 20.0;
constexpr double PreEmphasis = 0.97;

double melScale(double hz)
{
    return 1127.0 * std::log(1.0 + hz / 700.0);
}

struct Tables {
    std::array<double, FrameLength> window {};
    // Per mel bin: the first FFT bin it covers and the weights from there.
    std::array<int, MelBins> firstBin {};
    std::array<std::vector<double>, MelBins> weights {};

    Tables()
    {
        for (int i = 0; i < FrameLength; ++i)
            window[i] = std::pow(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (FrameLength - 1)), 0.85);
        const double nyquist = SampleRate / 2.0;
        const double melLow = melScale(LowFrequency);
        const double melHigh = melScale(nyquist);
        const double delta = (melHigh - melLow) / (MelBins + 1);
        const double binWidth = double(SampleRate) / FftSize;
        for (int m = 0; m < MelBins; ++m) {
            const double left = melLow + m * delta;
            const double centre = left + delta;
            const double right = centre + delta;
            firstBin[m] = -1;
            for (int i = 0; i < FftSize / 2; ++i) {
                const double mel = melScale(binWidth * i);
                double weight = 0;
                if (mel > left && mel < right)
                    weight = mel <= centre ? (mel - left) / (centre - left) : (right - mel) / (right - centre);
                if (weight > 0) {
                    if (firstBin[m] < 0)
                        firstBin[m] = i;
                    weights[m].resize(std::size_t(i - firstBin[m] + 1), 0.0);
                    weights[m].back() = weight;
                }
            }
            if (firstBin[m] < 0)
                firstBin[m] = 0;
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

FbankTuple computeFbank(const std::vector<float>& samples)
{
    if (samples.size() < FrameLength)
        throw Failure("The frames array is empty. No features to compute.");
    const std::size_t frames = 1 + (samples.size() - FrameLength) / FrameShift;
    if (frames * MelBins > std::size_t(INT32_MAX))
        throw Failure("The audio is too long to compute its features in one piece.");
    const auto& t = tables();

    FbankTuple result;
    result.rows = static_cast<std::int32_t>(frames);
    result.cols = MelBins;
    result.frames.resize(frames * MelBins);

    std::array<double, FrameLength> frame {};
    Fft512::Buffer spectrum {};
    std::array<double, FftSize / 2> power {};
    std::vector<double> sums(MelBins, 0.0);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* in = samples.data() + f * FrameShift;
        double mean = 0;
        for (int i = 0; i < FrameLength; ++i)
            mean += in[i];
        mean /= FrameLength;
        for (int i = 0; i < FrameLength; ++i)
            frame[i] = in[i] - mean;
        for (int i = FrameLength - 1; i > 0; --i)
            frame[i] -= PreEmphasis * frame[i - 1];
        frame[0] -= PreEmphasis * frame[0];
        for (int i = 0; i < FftSize; ++i)
            spectrum[i] = i < FrameLength ? std::complex<double>(frame[i] * t.window[i], 0.0) : 0.0;
        Fft512::instance().transform(spectrum);
        for (int i = 0; i < FftSize / 2; ++i)
            power[i] = std::norm(spectrum[i]);
        float* out = result.frames.data() + f * MelBins;
        for (int m = 0; m < MelBins; ++m) {
            double energy = 0;
            const auto& w = t.weights[m];
            for (std::size_t k = 0; k < w.size(); ++k)
                energy += w[k] * power[std::size_t(t.firstBin[m]) + k];
            const float value = std::log(std::max(static_cast<float>(energy), FLT_EPSILON));
            out[m] = value;
            sums[m] += value;
        }
    }
    for (int m = 0; m < MelBins; ++m) {
        const auto mean = static_cast<float>(sums[m] / double(frames));
        for (std::size_t f = 0; f < frames; ++f)
            result.frames[f * MelBins + m] -= mean;
    }
    return result;
}

} // namespace OstrelFfi
