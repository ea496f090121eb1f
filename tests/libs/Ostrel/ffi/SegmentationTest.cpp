#include "ostrel_ffi/Operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>

using namespace OstrelFfi;

namespace {

constexpr std::int64_t Window = 160000;
constexpr int FramesPerWindow = 589;
constexpr int Classes = 7;

// The scripted model: for window w, `speech(w, f)` names the winning class
// of frame f. Records every input it was given.
struct Script {
    std::function<int(int window, int frame)> classOf;
    std::vector<Tensor> inputs;
    std::function<void(float*, int window, int frame)> scores;

    RunnerLoader loader()
    {
        return [this](const std::string&) {
            return std::make_unique<ScriptedOnnxRunner>([this](const NamedTensors& in) {
                const int window = int(inputs.size());
                inputs.push_back(in.at(0).second);
                Tensor out;
                out.shape = { 1, FramesPerWindow, Classes };
                out.data.assign(std::size_t(FramesPerWindow * Classes), -5.0f);
                for (int f = 0; f < FramesPerWindow; ++f) {
                    float* row = out.data.data() + f * Classes;
                    if (scores)
                        scores(row, window, f);
                    else
                        row[classOf ? classOf(window, f) : 0] = -0.1f;
                }
                return NamedTensors { { "output", out } };
            });
        };
    }
};

std::vector<std::int16_t> ramp(std::size_t n)
{
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = std::int16_t(i % 30000);
    return s;
}

TEST(Segmentation, PadsToWholeWindowsAlwaysAddingOne)
{
    const std::vector<std::pair<std::size_t, std::size_t>> cases
        = { { 1, 1 }, { 159999, 1 }, { 160000, 2 }, { 160001, 2 }, { 320000, 3 } };
    for (const auto& [n, windows] : cases) {
        Script script;
        segment(ramp(n), 16000, "model", script.loader());
        ASSERT_EQ(script.inputs.size(), windows) << n << " samples";
        const auto& first = script.inputs.front();
        EXPECT_EQ(first.shape, (std::vector<std::int64_t> { 1, 1, Window }));
        // Integer values, unscaled, then zeros past the end.
        EXPECT_EQ(first.data[0], 0.0f);
        if (n > 1)
            EXPECT_EQ(first.data[1], 1.0f);
        const auto& last = script.inputs.back();
        const auto tail = n - (windows - 1) * Window;
        EXPECT_EQ(last.data[tail], 0.0f);
        if (tail > 0)
            EXPECT_EQ(last.data[tail - 1], float(std::int16_t((n - 1) % 30000)));
        else
            EXPECT_EQ(*std::max_element(last.data.begin(), last.data.end()), 0.0f);
    }
}

TEST(Segmentation, FramesSitAtTheirTimeInEveryWindow)
{
    Script script;
    // Speech in frames 0..9 of window 0, and frames 100..109 of window 1.
    script.classOf = [](int w, int f) { return (w == 0 && f < 10) || (w == 1 && f >= 100 && f < 110) ? 2 : 0; };
    const auto segments = segment(ramp(200000), 16000, "model", script.loader());
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_DOUBLE_EQ(segments[0].start, 0.0450625);
    EXPECT_DOUBLE_EQ(segments[0].end, (721 + 270 * 10) / 16000.0);
    EXPECT_EQ(segments[0].samples.size(), std::size_t(270 * 10));
    EXPECT_EQ(segments[0].samples.front(), 721);
    EXPECT_DOUBLE_EQ(segments[1].start, (160000 + 721 + 270 * 100) / 16000.0);
    EXPECT_DOUBLE_EQ(segments[1].end, (160000 + 721 + 270 * 110) / 16000.0);
}

TEST(Segmentation, SpeechToTheEndIsEmittedEndingAtTheLastSample)
{
    Script script;
    script.classOf = [](int w, int f) { return w == 0 && f >= 500 ? 1 : (w == 1 ? 1 : 0); };
    const auto segments = segment(ramp(170000), 16000, "model", script.loader());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_DOUBLE_EQ(segments[0].start, (721 + 270 * 500) / 16000.0);
    EXPECT_DOUBLE_EQ(segments[0].end, 170000 / 16000.0);
    EXPECT_EQ(segments[0].samples.size(), std::size_t(170000 - (721 + 270 * 500)));
}

TEST(Segmentation, SpeechStartingInThePaddingGivesOneSampleOrNothing)
{
    Script script;
    // n = 1000: frames 10..11 lie in the padding and close; speech in the
    // last frames runs to the end, wholly in the padding, and gives nothing.
    script.classOf = [](int, int f) { return (f == 10 || f == 11 || f > 580) ? 3 : 0; };
    const auto segments = segment(ramp(1000), 16000, "model", script.loader());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_DOUBLE_EQ(segments[0].start, (721 + 2700) / 16000.0);
    EXPECT_EQ(segments[0].samples, std::vector<std::int16_t> { 999 });
}

TEST(Segmentation, TiesGoToTheLastClass)
{
    Script script;
    script.scores = [](float* row, int, int f) {
        if (f == 3) {
            row[0] = 1.0f;
            row[4] = 1.0f; // tie between silence and speech: speech wins
        } else {
            row[0] = 1.0f;
        }
    };
    const auto segments = segment(ramp(1000), 16000, "model", script.loader());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_DOUBLE_EQ(segments[0].start, (721 + 810) / 16000.0);
}

TEST(Segmentation, NoSamplesGiveNoSegments)
{
    Script script;
    script.classOf = [](int, int) { return 1; };
    EXPECT_TRUE(segment({}, 16000, "model", script.loader()).empty());
}

TEST(Segmentation, ModelFaultsAreDescribed)
{
    struct Case {
        const char* name;
        std::function<NamedTensors()> answer;
        std::string message;
    };
    const Case cases[] = {
        { "NaN", [] { return NamedTensors { { "output", Tensor { { 1, 1, 2 }, { 0.0f, std::nanf("") } } } }; },
            "Comparison error" },
        { "NoClasses", [] { return NamedTensors { { "output", Tensor { { 1, 2, 0 }, {} } } }; },
            "sub_row should not be empty" },
        { "Missing", [] { return NamedTensors { { "scores", Tensor { { 1, 1, 1 }, { 0 } } } }; },
            "Output tensor not found" },
        { "WrongRank", [] { return NamedTensors { { "output", Tensor { { 2 }, { 0, 0 } } } }; },
            "Failed to extract tensor" },
    };
    for (const auto& c : cases) {
        RunnerLoader loader = [&](const std::string&) {
            return std::make_unique<ScriptedOnnxRunner>([&](const NamedTensors&) { return c.answer(); });
        };
        try {
            segment(ramp(10), 16000, "model", loader);
            ADD_FAILURE() << c.name;
        } catch (const Failure& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
}

TEST(Segmentation, ZeroRateIsAnInternalFault)
{
    Script script;
    EXPECT_THROW(segment(ramp(10), 0, "model", script.loader()), InternalFault);
}

TEST(Segmentation, LoadFailureIsTheOperationsFailure)
{
    RunnerLoader loader = [](const std::string& path) -> std::unique_ptr<OnnxRunner> {
        throw std::runtime_error("Load model from " + path + " failed");
    };
    try {
        segment(ramp(10), 16000, "/x.onnx", loader);
        FAIL();
    } catch (const Failure& e) {
        EXPECT_STREQ(e.what(), "Load model from /x.onnx failed");
    }
}

} // namespace
