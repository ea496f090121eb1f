/*
 * Checks the log-mel spectrogram of the runtime against a slow but direct computation of its
 * definition. A test makes a signal and calls expectMatchesReference, which runs computeLogMel and
 * referenceLogMel with the same filters, normalises the reference and compares value by value,
 * then looks at the silence appended after the audio. Separate tests check the number of frames
 * that count as audio, and empty input.
 */
#include "Mel.h"
#include "ThreadPool.h"

#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

using namespace WhisperRuntime::Detail;

namespace {

// The spectrogram as defined, computed with a direct DFT in double
// precision for the frames asked for: Hann-windowed frames of 400 samples
// every 160, centred (the signal reflected at its start, silence after it),
// power through the filters, log10 clamped to 8 below the maximum, scaled.
std::vector<std::vector<double>> referenceLogMel(
    const std::vector<float>& samples, const std::vector<float>& filters, int bins, int frames)
{
    const auto n = std::int64_t(samples.size());
    // Maps a position in the padded signal to a sample. Position 0 is sample -200, which reflects
    // to sample 200, and position 200 is sample 0. A reflected index beyond a short signal gives
    // silence as well.
    auto padded = [&](std::int64_t i) -> double {
        std::int64_t j = i - 200;
        if (j < 0)
            j = -j;
        return j < n ? samples[std::size_t(j)] : 0.0;
    };
    std::vector<std::vector<double>> mel(static_cast<std::size_t>(frames), std::vector<double>(std::size_t(bins)));
    for (int t = 0; t < frames; ++t) {
        std::vector<double> power(201);
        // For real input of 400 samples the frequencies above 200 mirror those below, so 0 to 200
        // hold all the information.
        for (int k = 0; k <= 200; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < 400; ++i) {
                // Divides by 400, not 399: this is the periodic Hann window, 0 at the first sample
                // and 1 at sample 200.
                const double w = 0.5 * (1 - std::cos(2 * std::numbers::pi * i / 400));
                const double x = padded(std::int64_t(t) * 160 + i) * w;
                re += x * std::cos(2 * std::numbers::pi * k * i / 400);
                im -= x * std::sin(2 * std::numbers::pi * k * i / 400);
            }
            power[std::size_t(k)] = re * re + im * im;
        }
        for (int b = 0; b < bins; ++b) {
            double sum = 0;
            for (int k = 0; k <= 200; ++k)
                sum += filters[std::size_t(b * 201 + k)] * power[std::size_t(k)];
            // The floor of 1e-10 avoids the logarithm of zero and makes silence exactly -10.
            // Clamping and scaling are left to the caller, as they need the maximum over all
            // frames.
            mel[std::size_t(t)][std::size_t(b)] = std::log10(std::max(sum, 1e-10));
        }
    }
    return mel;
}

// The reference frames must cover all the audio, because the maximum is taken from them alone. If
// the loudest frame were left out, the normalised values would differ throughout.
void expectMatchesReference(const std::vector<float>& samples, int bins, int referenceFrames)
{
    const std::vector<float> filters = WhisperRuntimeTestSupport::melFilterBank(bins);
    ThreadPool pool(4);
    MelSpectrogram mel;
    computeLogMel(samples.data(), std::int64_t(samples.size()), filters, bins, pool, mel);

    ASSERT_EQ(mel.bins, bins);
    // 480000 samples of silence are appended, so 16000 samples give 496000 / 160 = 3100 frames.
    ASSERT_EQ(mel.frames, int((samples.size() + 480000) / 160));

    const auto reference = referenceLogMel(samples, filters, bins, referenceFrames);
    double maximum = -10.0; // what the silent frames after the audio hold
    for (const auto& frame : reference)
        for (double v : frame)
            maximum = std::max(maximum, v);
    // With a maximum of 2, silence at -10 is raised to -6 and becomes -0.5, while the maximum
    // itself becomes 1.5.
    const auto normalised = [&](double v) { return (std::max(v, maximum - 8.0) + 4.0) / 4.0; };
    for (int t = 0; t < referenceFrames; ++t) {
        for (int b = 0; b < bins; ++b) {
            // The result is stored bin after bin, each with all its frames, while the reference is
            // indexed by frame first.
            ASSERT_NEAR(
                mel.data[std::size_t(b * mel.frames + t)], normalised(reference[std::size_t(t)][std::size_t(b)]), 1e-3)
                << "frame " << t << " bin " << b;
        }
    }
    // Frames in the appended silence.
    for (int t : {mel.frames / 2, mel.frames - 1}) {
        // The tolerance is tighter than above because silence is a constant and no rounding of a
        // transform enters into it.
        for (int b = 0; b < bins; ++b)
            ASSERT_NEAR(mel.data[std::size_t(b * mel.frames + t)], normalised(-10.0), 1e-6);
    }
}

TEST(WhisperLogMel, SineMatchesADirectFourierTransform)
{
    std::vector<float> sine(16000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 16000.0));
    // Frame 101 starts at sample 15960 and still touches the audio; frame 102 starts at 16120. The
    // 110 frames therefore include the transition into silence.
    expectMatchesReference(sine, 80, 110);
}

TEST(WhisperLogMel, TwoTonesWithHundredTwentyEightBins)
{
    std::vector<float> tones(4000);
    for (std::size_t i = 0; i < tones.size(); ++i)
        tones[i] = float(0.3 * std::sin(2 * std::numbers::pi * 300.0 * double(i) / 16000.0)
            + 0.05 * std::sin(2 * std::numbers::pi * 3100.0 * double(i) / 16000.0));
    expectMatchesReference(tones, 128, 30);
}

TEST(WhisperLogMel, AudioShorterThanTheReflectionIsPaddedWithSilence)
{
    // The reflection at the start reaches back 200 samples but only 50 exist, so reading the
    // missing ones would run past the input.
    std::vector<float> samples(50);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 7) * 0.1f - 0.3f;
    expectMatchesReference(samples, 80, 4);
}

struct FrameCountCase {
    std::int64_t samples;
    int frames;
};

void PrintTo(const FrameCountCase& c, std::ostream* os)
{
    *os << c.samples << " samples";
}

class WhisperAudioFrames : public ::testing::TestWithParam<FrameCountCase> { };

// The expected counts fit one frame for audio that is not empty, plus one for each whole 160
// samples beyond the first 200. For 480000 samples that is 1 + 2998 = 2999, one less than 480000 /
// 160.
TEST_P(WhisperAudioFrames, CountAsTheModelsWereTrained)
{
    // Window ends and the clamping of segment times rest on this count; one
    // frame too many puts times after the end of the audio.
    std::vector<float> samples(std::size_t(GetParam().samples), 0.1f);
    ThreadPool pool(2);
    MelSpectrogram mel;
    computeLogMel(samples.data(), GetParam().samples, WhisperRuntimeTestSupport::melFilterBank(80), 80, pool, mel);
    EXPECT_EQ(mel.audioFrames, GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WhisperAudioFrames,
    ::testing::Values(FrameCountCase{0, 0}, FrameCountCase{1, 1}, FrameCountCase{199, 1}, FrameCountCase{360, 2},
        FrameCountCase{16000, 99}, FrameCountCase{176000, 1099}, FrameCountCase{480000, 2999}));

// A null pointer is valid input when the length is 0. The appended silence alone gives 480000 /
// 160 = 3000 frames, none of them counted as audio.
TEST(WhisperLogMel, EmptyAudioGivesOnlySilence)
{
    ThreadPool pool(2);
    MelSpectrogram mel;
    computeLogMel(nullptr, 0, WhisperRuntimeTestSupport::melFilterBank(80), 80, pool, mel);
    EXPECT_EQ(mel.frames, 3000);
    EXPECT_EQ(mel.audioFrames, 0);
    // Exact equality is right here: all values go through the same floor, clamp and scaling, so
    // they cannot differ even by rounding.
    for (float v : mel.data)
        ASSERT_EQ(v, mel.data.front());
}

} // namespace
