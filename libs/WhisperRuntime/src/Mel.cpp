#include "Mel.h"

#include "AlignedBuffer.h"
#include "MatMul.h"
#include "Model.h"
#include "ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace WhisperRuntime::Detail {

namespace {

constexpr int centrePad = fftSize / 2;
constexpr std::int64_t silencePad = std::int64_t(windowSeconds) * 16000;
constexpr int basisColumns = 2 * fftBins; // real and imaginary part of each bin
constexpr int chunk = 128; // frames per product

// The Hann window folded into the DFT: column 2k holds w(n) cos(2 pi k n / N),
// column 2k+1 holds -w(n) sin(2 pi k n / N), one row per sample n.
const std::vector<float>& windowedBasis()
{
    static const std::vector<float> basis = [] {
        std::vector<float> b(std::size_t(fftSize) * basisColumns);
        for (int n = 0; n < fftSize; ++n) {
            const double window = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / fftSize));
            for (int k = 0; k < fftBins; ++k) {
                // Reduce k n modulo N first so that the angle stays exact.
                const double angle = 2.0 * std::numbers::pi * double((k * n) % fftSize) / fftSize;
                b[std::size_t(n) * basisColumns + std::size_t(2 * k)] = float(window * std::cos(angle));
                b[std::size_t(n) * basisColumns + std::size_t(2 * k + 1)] = float(-window * std::sin(angle));
            }
        }
        return b;
    }();
    return basis;
}

} // namespace

const float* boundedSamples(const float* samples, std::int64_t count, std::vector<float>& copy)
{
    // One bad sample would otherwise reach every frame: an infinity or a
    // huge value sets the scale of the whole spectrogram (or overflows it),
    // a NaN spreads through the encoder over its window, and the
    // transcription of that audio is lost.
    const auto bad = [](float v) { return !(v >= -1.0f && v <= 1.0f); };
    if (count <= 0 || std::none_of(samples, samples + count, bad))
        return samples;
    copy.assign(samples, samples + count);
    for (float& v : copy)
        v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    return copy.data();
}

std::int64_t audioFrameCount(std::int64_t count)
{
    if (count <= 0)
        return 0;
    if (count + centrePad < fftSize)
        return 1;
    return 1 + (count + centrePad - fftSize) / hopLength;
}

void computeLogMel(const float* samples, std::int64_t count, const std::vector<float>& filters, int bins,
    ThreadPool& pool, MelSpectrogram& mel, MelEnd end)
{
    // Frames are centred on multiples of the hop: the audio is preceded by a
    // 200-sample reflection of its start and followed by 30 s of silence (or
    // by the reflection of its end), so that the last window is always
    // complete.
    const bool reflectEnd = end == MelEnd::Reflect;
    const std::int64_t frames = reflectEnd ? (count > centrePad ? count / hopLength : 0) : (count + silencePad) / hopLength;
    mel.bins = bins;
    mel.frames = int(frames);
    mel.audioFrames = reflectEnd ? int(frames) : int(audioFrameCount(count));
    mel.data.assign(std::size_t(bins) * std::size_t(frames), 0.0f);
    if (frames == 0)
        return;

    const auto padded = [&](std::int64_t i) -> float {
        std::int64_t j = i - centrePad;
        if (j < 0)
            j = -j; // reflection without repeating the first sample
        if (j >= count && reflectEnd)
            j = 2 * (count - 1) - j; // nor the last
        return j < count ? samples[j] : 0.0f;
    };

    const std::vector<float>& basis = windowedBasis();
    const std::int64_t chunks = (frames + chunk - 1) / chunk;
    pool.run(int(chunks), [&](int c) {
        thread_local FloatBuffer input, spectrum, power, energies;
        const std::int64_t first = std::int64_t(c) * chunk;
        const int n = int(std::min<std::int64_t>(chunk, frames - first));
        float* in = input.ensure(std::size_t(chunk) * fftSize);
        for (int f = 0; f < n; ++f) {
            const std::int64_t start = (first + f) * hopLength;
            float* row = in + std::int64_t(f) * fftSize;
            if (start >= centrePad && start - centrePad + fftSize <= count) {
                std::copy(samples + start - centrePad, samples + start - centrePad + fftSize, row);
            } else {
                for (int i = 0; i < fftSize; ++i)
                    row[i] = padded(start + i);
            }
        }
        float* s = spectrum.ensure(std::size_t(chunk) * basisColumns);
        sgemm(false, n, basisColumns, fftSize, 1.0f, in, fftSize, basis.data(), basisColumns, 0.0f, s, basisColumns);
        float* p = power.ensure(std::size_t(chunk) * fftBins);
        for (int f = 0; f < n; ++f) {
            for (int k = 0; k < fftBins; ++k) {
                const float re = s[std::int64_t(f) * basisColumns + 2 * k];
                const float im = s[std::int64_t(f) * basisColumns + 2 * k + 1];
                p[std::int64_t(f) * fftBins + k] = re * re + im * im;
            }
        }
        float* e = energies.ensure(std::size_t(chunk) * std::size_t(bins));
        sgemm(true, n, bins, fftBins, 1.0f, p, fftBins, filters.data(), fftBins, 0.0f, e, bins);
        for (int f = 0; f < n; ++f) {
            for (int b = 0; b < bins; ++b)
                mel.data[std::size_t(b) * std::size_t(frames) + std::size_t(first + f)]
                    = std::log10(std::max(e[std::int64_t(f) * bins + b], 1e-10f));
        }
    });

    float maximum = -std::numeric_limits<float>::infinity();
    for (float v : mel.data)
        maximum = std::max(maximum, v);
    const float floor = maximum - 8.0f;
    pool.parallelFor(std::int64_t(mel.data.size()), 4096, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            mel.data[std::size_t(i)] = (std::max(mel.data[std::size_t(i)], floor) + 4.0f) / 4.0f;
    });
}

} // namespace WhisperRuntime::Detail
