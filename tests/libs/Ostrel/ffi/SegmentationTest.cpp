#include "ostrel_ffi/Operations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <limits>
#include <random>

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

namespace {

// A model whose answer depends on its input alone, so that runs may go side
// by side: a frame is speech where the sample under it is not silent. A
// window whose first sample is negative fails, naming that sample; with
// runs side by side, one starting with -3 fails only after one starting
// with -6 has.
class ContentRunner : public OnnxRunner {
public:
    explicit ContentRunner(int concurrent)
        : m_concurrent(concurrent)
    {
    }
    NamedTensors run(const NamedTensors& in) override
    {
        const auto& samples = in.at(0).second.data;
        if (samples.at(0) < 0) {
            std::unique_lock lock(m_lock);
            if (samples[0] == -6) {
                m_laterFailed = true;
                m_changed.notify_all();
            } else if (samples[0] == -3 && m_concurrent > 1) {
                m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_laterFailed; });
            }
            throw Failure("window starting with " + std::to_string(int(samples[0])));
        }
        Tensor out;
        out.shape = { 1, FramesPerWindow, Classes };
        out.data.assign(std::size_t(FramesPerWindow * Classes), -5.0f);
        for (int f = 0; f < FramesPerWindow; ++f) {
            const auto at = std::min<std::size_t>(721 + 270 * std::size_t(f), samples.size() - 1);
            out.data[std::size_t(f * Classes + (samples[at] != 0 ? 2 : 0))] = -0.1f;
        }
        return { { "output", out } };
    }
    std::vector<std::string> inputNames() const override { return { "input" }; }
    int concurrentRuns() const override { return m_concurrent; }

private:
    int m_concurrent;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_laterFailed = false;
};

RunnerLoader contentLoader(int concurrent)
{
    return [concurrent](const std::string&) { return std::make_unique<ContentRunner>(concurrent); };
}

// Speech in stretches of uneven lengths that cross window borders.
std::vector<std::int16_t> talkAcrossWindows(std::size_t windows)
{
    std::vector<std::int16_t> s(windows * Window + 12345, 0);
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> length(2000, 90000);
    for (std::size_t at = 500; at < s.size();) {
        const auto talking = length(random);
        for (std::size_t i = at; i < std::min(s.size(), at + talking); ++i)
            s[i] = 1000;
        at += talking + length(random);
    }
    return s;
}

TEST(Segmentation, WindowsSideBySideGiveTheSegmentsOfOneAfterAnother)
{
    const auto samples = talkAcrossWindows(9);
    const auto oneByOne = segment(samples, 16000, "model", contentLoader(1));
    ASSERT_GT(oneByOne.size(), 9u);
    for (const int threads : { 2, 4, 7 })
        EXPECT_EQ(segment(samples, 16000, "model", contentLoader(threads)), oneByOne) << threads << " threads";
}

TEST(Segmentation, TheFirstFailingWindowIsReported)
{
    // Windows 3 and 6 fail; whichever finishes first, the earlier one is told.
    auto samples = talkAcrossWindows(8);
    samples[3 * Window] = -3;
    samples[6 * Window] = -6;
    for (const int threads : { 1, 4 }) {
        try {
            segment(samples, 16000, "model", contentLoader(threads));
            ADD_FAILURE() << "no failure on " << threads << " threads";
        } catch (const Failure& e) {
            EXPECT_STREQ(e.what(), "window starting with -3") << threads << " threads";
        }
    }
}

} // namespace
